#include "core/chat/chat_recorder.h"

#include <cmath>
#include <exception>
#include <fmt/format.h>

#include "core/chat/channel_connection.h"
#include "core/chat/chat_channel.h"
#include "core/chat/chat_event.h"
#include "core/log/logger.h"

namespace ombrix::chat {

namespace {

// Message ids remembered against repeats: far more than a frame sent again spans.
constexpr std::size_t kSeenIds = 4096;

// How the slices' pattern names its number (see ffmpeg's segment muxer).
constexpr std::string_view kSliceNumber = "_%03d.";

std::string withoutExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

std::string chatStem(const std::string& outputPath, std::int64_t slice) {
  const auto at = outputPath.rfind(kSliceNumber);
  const auto slash = outputPath.find_last_of("/\\");
  if (at == std::string::npos || (slash != std::string::npos && at < slash)) return withoutExtension(outputPath);
  return outputPath.substr(0, at) + fmt::format("_{:03d}", slice);
}

ChatRecorder::ChatRecorder(browser::SharedBrowser& browser, ChatRecordingOptions options)
    : browser_(browser), options_(std::move(options)), thread_([this] { run(); }) {}

ChatRecorder::~ChatRecorder() {
  cancel_.cancel();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::uint64_t> ChatRecorder::viewers() const {
  const std::int64_t v = viewers_;
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

void ChatRecorder::run() {
  try {
    // One line for the first opening, and one for each loss after an opening: a channel
    // that cannot be had back for a while is not logged at every try.
    bool opened = false;
    bool lostLogged = false;
    auto lost = [&](const std::string& why) {
      if (cancel_.isCancelled() || lostLogged) return;
      lostLogged = true;
      OLOG("⚠️ 弹幕连接中断，正在重新连接: {}", why);
    };
    ChannelSink sink;
    sink.opened = [&] {
      if (!opened) OLOG("💬 弹幕已连接: {}", options_.roomUrl);
      opened = true;
      lostLogged = false;
    };
    sink.frame = [this](const FrameContent& content) { take(content); };
    const ChatTimes& times = options_.times;
    const browser::PageSocketPlan plan = chatPagePlan(options_.roomUrl, times);
    auto refused = [&](const std::string& why) {
      OLOG("⚠️ 弹幕通道不可用，本场录制不含弹幕: {} ({})", options_.roomUrl, why);
    };
    bool charged = false;  // the page's first load is the only one the budget sees
    std::optional<browser::PageSocket> address;
    std::chrono::milliseconds pause = times.reopenPause;
    for (;;) {
      if (!address) {
        browser::PageSocketResult found = browser_.findSocket(cancel_, plan, !charged);
        charged = charged || found.charged;
        if (found.end == browser::PageSocketEnd::kCancelled) return;
        // The page's first load opened no channel: this room has none for us. A later
        // load that opens none is taken for a passing fault.
        if (found.end == browser::PageSocketEnd::kNoSocket && !opened) return refused(found.why);
        if (found.end == browser::PageSocketEnd::kFound) address = std::move(found.socket);
        if (!address) lost(found.why);
      }
      if (address) {
        const ChannelSession session = keepChannel(cancel_, *address, times, sink);
        if (session.end == ChannelSession::End::kCancelled) return;
        if (session.end == ChannelSession::End::kRefused) return refused(session.why);
        if (session.end == ChannelSession::End::kNotUpgraded) address.reset();
        if (session.framesCame) pause = times.reopenPause;
        lost(session.why);
      }
      if (cancel_.waitFor(pause)) return;
      pause = std::min(pause * 2, times.reopenPauseMax);
    }
  } catch (const std::exception& e) {
    OLOG("❌ 弹幕录制异常结束: {}", e.what());
  }
}

void ChatRecorder::take(const FrameContent& content) {
  for (const ChatEvent& event : content.events) {
    if (!firstTime(event.msgId)) continue;
    if (event.kind == ChatKind::kViewers) {
      viewers_ = static_cast<std::int64_t>(event.viewers);
      if (options_.onViewers) options_.onViewers(event.viewers);
    }
    write(event);
    if (event.kind == ChatKind::kEnd && !ended_.exchange(true)) {
      OLOG("📢 弹幕通道通知直播已结束: {}", options_.roomUrl);
      if (options_.onEnd) options_.onEnd();
    }
  }
}

bool ChatRecorder::firstTime(std::uint64_t msgId) {
  if (msgId == 0) return true;  // no id to know it by
  if (!seen_.insert(msgId).second) return false;
  seenOrder_.push_back(msgId);
  if (seenOrder_.size() > kSeenIds) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  return true;
}

void ChatRecorder::write(const ChatEvent& event) {
  const auto now = std::chrono::system_clock::now();
  double seconds = std::max(0.0, std::chrono::duration<double>(now - options_.start).count());
  std::int64_t slice = 0;
  if (options_.sliceSeconds > 0) {
    slice = static_cast<std::int64_t>(std::floor(seconds / static_cast<double>(options_.sliceSeconds)));
    seconds -= static_cast<double>(slice * options_.sliceSeconds);
  }
  if (slice != slice_) {
    sidecar_.reset();  // the slice before is complete
    slice_ = slice;
    auto opened = ChatSidecar::open(chatStem(options_.outputPath, slice));
    if (opened.ok()) {
      sidecar_ = std::move(opened).value();
    } else if (!failedToOpen_) {
      failedToOpen_ = true;
      OLOG("❌ 无法写入弹幕文件: {}", opened.error().message());
    }
  }
  if (!sidecar_) return;
  const long long unixSeconds = event.createTime > 0 ? static_cast<long long>(event.createTime / 1000)
                                                     : std::chrono::duration_cast<std::chrono::seconds>(
                                                           now.time_since_epoch()).count();
  sidecar_->write(event, seconds, unixSeconds);
  if (event.kind == ChatKind::kChat || event.kind == ChatKind::kGift) ++comments_;
}

}  // namespace ombrix::chat
