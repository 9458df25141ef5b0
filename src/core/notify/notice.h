#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/notify/recording_event.h"

namespace ombrix::notify {

// What the message channels (ntfy, Telegram, mail, ...) tell the user: one event, as
// a title and a few lines of text.
struct Notice {
  enum class Kind { kStarted, kFinished, kFailed, kBlocked, kDiskLow, kLoginExpired, kTest };
  Kind kind = Kind::kTest;
  std::string title;  // one line
  std::string body;   // lines separated by "\n"
};

// The event's name in [notify] events ("started", ..., "login_expired"); "test" for the
// test message, which every configured channel receives whatever `events` says.
[[nodiscard]] std::string_view eventName(Notice::Kind kind);

// The notices of each event. Sizes in MB/GB, durations in hours, minutes and seconds.
[[nodiscard]] Notice noticeFor(const RecordingEvent& event);
[[nodiscard]] Notice failedNotice(const std::string& streamer, const std::string& reason,
                                  std::chrono::system_clock::time_point retryAt);
[[nodiscard]] Notice blockedNotice(std::chrono::milliseconds pause);
[[nodiscard]] Notice diskLowNotice(const std::string& path, std::int64_t freeBytes,
                                   std::int64_t neededBytes);
[[nodiscard]] Notice loginExpiredNotice(const std::string& account);
[[nodiscard]] Notice testNotice();

// "1 小时 2 分 5 秒", "42 秒".
[[nodiscard]] std::string durationText(std::int64_t seconds);
// "117.7 MB", "1.50 GB" (units of 2^20 and 2^30 bytes).
[[nodiscard]] std::string sizeText(std::uintmax_t bytes);

}  // namespace ombrix::notify
