#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "core/browser/shared_browser.h"
#include "core/chat/chat_event.h"
#include "core/chat/chat_sidecar.h"
#include "core/chat/chat_times.h"
#include "core/utils/cancel_token.h"

namespace ombrix::chat {

struct ChatRecordingOptions {
  std::string roomUrl;     // the live-room page whose chat is read
  // ffmpeg's output: one file, or the slices' pattern ("..._%03d.<format>"), whose files
  // each get their own chat, cut at the same times.
  std::string outputPath;
  std::int64_t sliceSeconds = 0;  // more than 0: slices of this length
  std::chrono::system_clock::time_point start;  // the recording's
  // The broadcast ended (the channel said so): once, on the chat's thread.
  std::function<void()> onEnd;
  // Viewers now, each time the channel tells them: on the chat's thread.
  std::function<void(std::uint64_t)> onViewers;
  ChatTimes times;
};

// The chat of one recording, on a thread of its own: the live room's page in the shared
// browser makes the signed address of its chat channel and is closed; the channel is
// kept from here (heartbeats, acknowledgements) and its messages are written beside the
// recording's file (or each slice's) as the chat sidecar files; tells of the broadcast's
// end. A channel that the site refuses is logged once and the recording goes on without
// chat; one that drops is opened again at the same address, and the page is loaded again
// only when the channel no longer takes that address. Ends with this object.
class ChatRecorder {
 public:
  ChatRecorder(browser::SharedBrowser& browser, ChatRecordingOptions options);
  ~ChatRecorder();
  ChatRecorder(const ChatRecorder&) = delete;
  ChatRecorder& operator=(const ChatRecorder&) = delete;

  // The channel said that the broadcast ended.
  [[nodiscard]] bool ended() const { return ended_; }
  // Viewers now, as the channel last said; nullopt before it said.
  [[nodiscard]] std::optional<std::uint64_t> viewers() const;
  // Comments and gifts written so far.
  [[nodiscard]] std::size_t comments() const { return comments_; }

 private:
  void run();
  void take(const FrameContent& content);
  void write(const ChatEvent& event);
  // False for a message already taken.
  bool firstTime(std::uint64_t msgId);

  browser::SharedBrowser& browser_;
  ChatRecordingOptions options_;
  utils::CancelToken cancel_;
  std::atomic<bool> ended_{false};
  std::atomic<std::int64_t> viewers_{-1};
  std::atomic<std::size_t> comments_{0};
  // The chat thread's own.
  std::optional<ChatSidecar> sidecar_;
  std::int64_t slice_ = -1;  // of sidecar_
  bool failedToOpen_ = false;
  // The ids of the latest messages: the channel sends a frame again until it is
  // acknowledged, and its messages are written once.
  std::unordered_set<std::uint64_t> seen_;
  std::deque<std::uint64_t> seenOrder_;
  std::thread thread_;  // last
};

// The stem (path without extension) of the chat files of slice `slice` of `outputPath`
// (a single file's own stem when it is no slice pattern).
[[nodiscard]] std::string chatStem(const std::string& outputPath, std::int64_t slice);

}  // namespace ombrix::chat
