#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/utils/cancel_token.h"

namespace ombrix::douyin {

// The anonymous `ttwid` cookie the doors are asked with: Douyin sets it on any visitor
// of a live-room page, and web/enter answers 10037 without one. Fetched by the program
// itself and kept a few hours; a failed fetch is not tried again for a while. One thread
// fetches at a time, the others wait for its cookie (all checks start together). Any thread.
class AnonymousCookie {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::hours kKeep{3};
  static constexpr std::chrono::minutes kAfterFailure{10};

  explicit AnonymousCookie(Now now = Clock::now);

  // The kept ttwid while it is fresh.
  [[nodiscard]] std::optional<std::string> fresh() const;
  // Whether a fetch is due: none kept or the kept one is old, and no fetch failed lately.
  [[nodiscard]] bool fetchDue() const;
  // Waits while another thread fetches, then takes the fetch when one is still due: true
  // means the caller fetches and ends with store, noteFetchFailed or release.
  [[nodiscard]] bool claimFetch(const utils::CancelToken& cancel);

  void store(std::string ttwid);
  void noteFetchFailed();
  void release();  // a claimed fetch that was cancelled
  // Douyin said the cookie `sent` is missing or stale: dropped, unless another thread has
  // fetched a new one meanwhile.
  void forget(const std::string& sent);

 private:
  [[nodiscard]] bool dueLocked() const;

  Now now_;
  mutable std::mutex mutex_;  // guards what follows
  std::string ttwid_;
  Clock::time_point fetchedAt_{};
  std::optional<Clock::time_point> failedAt_;
  bool fetching_ = false;
  std::condition_variable fetched_;  // a fetch under way has ended
};

// The ttwid value a Set-Cookie header (repeats joined with ";") sets; empty when none.
[[nodiscard]] std::string ttwidOfSetCookie(std::string_view setCookie);

// Whether a cookie of this name belongs to a login (session, passport and sso cookies):
// such a cookie on a room's web/enter is reported to end the user's own session there,
// and no read of a room or user needs one.
[[nodiscard]] bool isLoginCookie(std::string_view name);

// `cookie` ("a=1; b=2") without its login cookies.
[[nodiscard]] std::string withoutLoginCookies(std::string_view cookie);

// `cookie` with its ttwid replaced by `ttwid` (added when it has none; kept as is when
// `ttwid` is empty).
[[nodiscard]] std::string withTtwid(std::string_view cookie, const std::string& ttwid);

}  // namespace ombrix::douyin
