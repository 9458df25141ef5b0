/*
 * Writes the texts the user reads: each builder takes the facts of one event and returns a
 * complete Notice with kind, one-line title and body. The kind later gives, through eventName, the
 * word that the sender looks up in the settings to decide whether the notice goes out. The helpers
 * for names, durations and sizes deal with empty or odd values, so the builders can put their
 * results straight into sentences.
 */
#include "core/notify/notice.h"

#include <fmt/format.h>

#include "core/utils/time_format.h"

namespace ombrix::notify {

namespace {

// Names "A" and "B" give "A（B）"; if one is empty or both are equal, a single name stands alone,
// and two empty names give an empty text.
std::string named(const std::string& streamer, const std::string& anchor) {
  if (streamer.empty()) return anchor;
  if (anchor.empty() || anchor == streamer) return streamer;
  return streamer + "（" + anchor + "）";
}

}  // namespace

std::string_view eventName(Notice::Kind kind) {
  // There is no default label, so a compiler that checks switches can point out a new kind without
  // a name; the return below covers values outside the enum.
  switch (kind) {
    case Notice::Kind::kStarted: return "started";
    case Notice::Kind::kFinished: return "finished";
    case Notice::Kind::kFailed: return "failed";
    case Notice::Kind::kBlocked: return "blocked";
    case Notice::Kind::kDiskLow: return "disk_low";
    case Notice::Kind::kLoginExpired: return "login_expired";
    case Notice::Kind::kTest: return "test";
  }
  return "test";
}

std::string durationText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t hours = seconds / 3600;
  // For 3725 seconds the remainder after hours is 125, which makes 2 minutes; the seconds are 3725
  // % 60 = 5.
  const std::int64_t minutes = seconds % 3600 / 60;
  const std::int64_t rest = seconds % 60;
  // Once hours are shown, zero parts stay: 3600 gives 1 hour, 0 minutes, 0 seconds.
  if (hours > 0) return fmt::format("{} 小时 {} 分 {} 秒", hours, minutes, rest);
  if (minutes > 0) return fmt::format("{} 分 {} 秒", minutes, rest);
  return fmt::format("{} 秒", rest);
}

std::string sizeText(std::uintmax_t bytes) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // 1,610,612,736 bytes are 1536 MB, which reaches the limit of 1024 and is shown as "1.50 GB".
  if (mb >= 1024.0) return fmt::format("{:.2f} GB", mb / 1024.0);
  return fmt::format("{:.1f} MB", mb);
}

Notice noticeFor(const RecordingEvent& event) {
  const std::string who = named(event.streamer, event.anchor);
  // Everything but kStarted is worded as finished, so a further event kind would need its own
  // branch here.
  if (event.kind == RecordingEvent::Kind::kStarted) {
    return {Notice::Kind::kStarted, "Ombrix 开始录制: " + who,
            "主播 " + who + " 开播了，已开始录制。\n文件: " + event.file};
  }
  return {Notice::Kind::kFinished, "Ombrix 录制完成: " + who,
          "时长 " + durationText(event.durationSeconds) + "，大小 " + sizeText(event.bytes) + "。\n文件: " +
              event.file};
}

Notice failedNotice(const std::string& streamer, const std::string& reason,
                    std::chrono::system_clock::time_point retryAt) {
  return {Notice::Kind::kFailed, "Ombrix 录制失败: " + streamer,
          "原因: " + reason + "\n将于 " + utils::formatLocalTime(retryAt, "%H:%M:%S") + " 重试。"};
}

Notice blockedNotice(std::chrono::milliseconds pause) {
  // The cast cuts to whole minutes: 150,000 ms gives 2, while 30,000 ms gives 0 and is raised to
  // 1.
  const auto minutes = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::minutes>(pause).count());
  return {Notice::Kind::kBlocked, "Ombrix 被抖音暂时限制访问",
          fmt::format("抖音连续拒绝了检测请求，暂停检测 {} 分钟后继续。", minutes)};
}

Notice diskLowNotice(const std::string& path, std::int64_t freeBytes, std::int64_t neededBytes) {
  // A negative count would become a huge number when cast to unsigned, so it is raised to 0 first
  // and shown as "0.0 MB".
  return {Notice::Kind::kDiskLow, "Ombrix 磁盘空间不足",
          fmt::format("{} 可用 {}，录制需要 {}。", path, sizeText(static_cast<std::uintmax_t>(std::max<std::int64_t>(0, freeBytes))),
                      sizeText(static_cast<std::uintmax_t>(std::max<std::int64_t>(0, neededBytes))))};
}

Notice loginExpiredNotice(const std::string& account) {
  const std::string who = account.empty() ? "抖音账号" : "抖音账号 " + account;
  return {Notice::Kind::kLoginExpired, "Ombrix 登录已失效", who + " 的登录 Cookie 已失效，请重新登录。"};
}

Notice testNotice() {
  return {Notice::Kind::kTest, "Ombrix 测试消息", "这是一条测试消息：收到它说明通知设置可用。"};
}

}  // namespace ombrix::notify
