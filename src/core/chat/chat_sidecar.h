#pragma once

#include <string>
#include <vector>

#include "core/chat/chat_event.h"
#include "core/error.h"
#include "platform/file.h"

namespace ombrix::chat {

// The chat of one recorded file, written beside it under the same name: "<stem>.jsonl"
// (one event a line), "<stem>.ass" (scrolling comments that players show over the
// video) and "<stem>.xml" (the danmaku form other tools read). Each event is written
// as it comes, so a killed program loses at most the XML's closing tag. One thread.
class ChatSidecar {
 public:
  // `stem`: the recording's path without its extension.
  [[nodiscard]] static Result<ChatSidecar> open(const std::string& stem);

  ChatSidecar(ChatSidecar&& other) noexcept;
  ChatSidecar& operator=(ChatSidecar&&) noexcept;
  ChatSidecar(const ChatSidecar&) = delete;
  ChatSidecar& operator=(const ChatSidecar&) = delete;
  ~ChatSidecar();  // closes the XML

  // `seconds`: since the recording's start; `unixSeconds`: when it happened.
  void write(const ChatEvent& event, double seconds, long long unixSeconds);

  [[nodiscard]] std::size_t comments() const { return comments_; }

 private:
  ChatSidecar() = default;
  void close();
  [[nodiscard]] int laneFor(double seconds, double width);

  platform::WritableFile jsonl_;
  platform::WritableFile ass_;
  platform::WritableFile xml_;
  std::vector<double> laneFree_;  // when each lane of the ASS screen takes a new comment
  std::size_t comments_ = 0;
  bool open_ = false;
};

// The text of one event as a line of the .jsonl file (with its line break).
[[nodiscard]] std::string jsonlLine(const ChatEvent& event, double seconds);
// A comment as the danmaku XML's <d> element (with its line break).
[[nodiscard]] std::string danmakuElement(const ChatEvent& event, double seconds, long long unixSeconds);
// The ASS file's head: the script's size and the comments' style.
[[nodiscard]] std::string assHeader();
// "h:mm:ss.cc" as ASS writes times.
[[nodiscard]] std::string assTime(double seconds);
// A comment's text fit for an ASS Dialogue line: override braces and backslashes made
// harmless, so that a comment is shown as typed and never styles the screen.
[[nodiscard]] std::string assText(const std::string& text);

}  // namespace ombrix::chat
