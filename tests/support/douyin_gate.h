#pragma once

#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrix::test {

// What stands before the fake Douyin's pages, as before the real ones: an address that
// asks faster than a rate is banned for a while (every request then gets a refusal),
// and a request without the __ac_nonce cookie may get a challenge page that sets it.
// Every request is timed, so tests can measure the rate a program asks at. Any thread.
class DouyinGate {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Refusal { kCaptcha, kStatus444, kStatus403, kEmptyBody };

  struct BanRules {
    double perSecond = 1.2;                  // more than this over `window` starts a ban
    std::chrono::milliseconds window{10000};
    std::chrono::milliseconds length{60000};  // how long a ban lasts
    Refusal refusal = Refusal::kCaptcha;
  };

  void ban(BanRules rules);
  // Bans at once for `length`, whatever the rate.
  void banNow(std::chrono::milliseconds length, Refusal refusal);
  void requireNonce(bool required);
  // Bans one peer address (a proxy's, as the server sees it) until further notice: its
  // every request gets `refusal`, the others' pass. Empty: none.
  void banPeer(std::string address, Refusal refusal = Refusal::kCaptcha);
  // Requests that came from `address`, refused ones included.
  [[nodiscard]] int requestsFrom(const std::string& address) const;

  // True when the request may pass to the page; otherwise `response` holds the refusal
  // or the challenge.
  bool admit(const httplib::Request& request, httplib::Response& response);

  [[nodiscard]] std::vector<Clock::time_point> requestTimes() const;
  [[nodiscard]] int bansStarted() const;
  [[nodiscard]] int challenges() const;
  [[nodiscard]] int refused() const;  // requests answered with a refusal

 private:
  static void refuse(Refusal refusal, httplib::Response& response);

  mutable std::mutex mutex_;
  std::optional<BanRules> rules_;
  Refusal current_ = Refusal::kCaptcha;
  Clock::time_point bannedUntil_{};
  bool nonceRequired_ = false;
  std::deque<Clock::time_point> recent_;  // within the window
  std::vector<Clock::time_point> all_;
  int bans_ = 0;
  int challenges_ = 0;
  int refused_ = 0;
  std::string bannedPeer_;
  std::map<std::string, int> fromPeer_;
};

}  // namespace ombrix::test
