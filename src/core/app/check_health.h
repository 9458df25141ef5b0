#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix {

// How each streamer's checks have gone, for its card: a streamer whose checks keep
// failing says so, why, and when one last succeeded. Every method may be called from
// any thread.
class CheckHealth {
 public:
  using Time = std::chrono::system_clock::time_point;

  // One check ended: `failure` empty when it read the streamer's state.
  void note(const std::string& id, const std::string& failure, Time at);
  void forget(const std::string& id);

  // {id: {"failures" (in a row), "reason" (the last), "since" (the first of them),
  // "lastSuccess" (absent when none)}}, times in milliseconds since 1970; only
  // streamers whose last check failed.
  [[nodiscard]] nlohmann::json failing() const;

 private:
  struct Entry {
    int failures = 0;
    std::string reason;
    Time since{};
    Time lastSuccess{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // guarded by mutex_
};

}  // namespace ombrix
