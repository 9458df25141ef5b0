#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ombrix {

// The files that rewrites are queued for or working on. A rewrite renames its output
// over the file's name when it ends, so a file deleted meanwhile would come back: the
// recordings library deletes only what no rewrite claims. Any thread.
class RewriteClaims {
 public:
  // Held from the moment a rewrite is queued until it has ended; releases on destruction.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class RewriteClaims;
    struct State;
    Claim(std::shared_ptr<State> state, std::string key);
    void release();

    std::shared_ptr<State> state_;
    std::string key_;
  };

  RewriteClaims();

  // Claims `path` for a rewrite (the same path may be claimed more than once).
  [[nodiscard]] Claim claim(const std::string& path);

  // Runs `action` unless a rewrite claims `path`, as one step with the claims: no rewrite
  // is queued for it while `action` runs. False, with `action` not run, when claimed.
  [[nodiscard]] bool unlessClaimed(const std::string& path, const std::function<void()>& action);

 private:
  // Shared with the claims, so that one released after the registry went is harmless.
  std::shared_ptr<Claim::State> state_;
};

}  // namespace ombrix
