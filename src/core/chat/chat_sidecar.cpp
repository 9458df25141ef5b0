#include "core/chat/chat_sidecar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ombrix::chat {

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kFontSize = 48;
constexpr int kLanes = 12;            // the upper part of the picture
constexpr double kScrollSeconds = 8;  // a comment's way across the screen
constexpr unsigned kFileMode = 0644;

// Width of a text as the ASS renderer draws it at kFontSize, near enough for lanes:
// a wide character is a square, a narrow one about half.
double textWidth(const std::string& text) {
  double width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += n == 1 ? kFontSize * 0.55 : kFontSize;
    i += n;
  }
  return width;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// What a comment shows: its text, or for a gift who gave what.
std::string shownText(const ChatEvent& event) {
  if (event.kind == ChatKind::kGift) {
    return fmt::format("{} 送出 {} ×{}", event.nickname, event.giftName, event.count);
  }
  return event.content;
}

void append(platform::WritableFile& file, std::string_view text) {
  Status ignored;
  (void)file.write(text, ignored);  // a full disk stops the recording itself; chat is the lesser loss
}

}  // namespace

std::string jsonlLine(const ChatEvent& event, double seconds) {
  nlohmann::ordered_json line;
  line["t"] = std::round(seconds * 1000) / 1000;
  line["kind"] = kindName(event.kind);
  if (!event.userId.empty()) line["userId"] = event.userId;
  if (!event.nickname.empty()) line["nickname"] = event.nickname;
  if (!event.content.empty()) line["content"] = event.content;
  if (!event.giftName.empty()) line["gift"] = event.giftName;
  if (event.count != 0) line["count"] = event.count;
  if (event.kind == ChatKind::kViewers) line["viewers"] = event.viewers;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string danmakuElement(const ChatEvent& event, double seconds, long long unixSeconds) {
  // p: time, mode (1 scrolling), size, colour (white; gold for gifts), sent, pool, sender, id.
  const unsigned colour = event.kind == ChatKind::kGift ? 0xFFD700 : 0xFFFFFF;
  return fmt::format("<d p=\"{:.3f},1,25,{},{},0,{},{}\">{}</d>\n", seconds, colour, unixSeconds,
                     xmlEscaped(event.userId), event.msgId, xmlEscaped(shownText(event)));
}

std::string assHeader() {
  return fmt::format(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: {0}\nPlayResY: {1}\nWrapStyle: 2\n"
      "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Danmaku,Noto Sans CJK SC,{2},&H20FFFFFF,&H20FFFFFF,&H80000000,&H00000000,"
      "0,0,0,0,100,100,0,0,1,2,0,7,0,0,0,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n",
      kScreenWidth, kScreenHeight, kFontSize);
}

std::string assTime(double seconds) {
  const long long cs = std::llround(std::max(0.0, seconds) * 100);
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
}

std::string assText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '{': out += "\xEF\xBD\x9B"; break;   // ｛
      case '}': out += "\xEF\xBD\x9D"; break;   // ｝
      case '\\': out += "\xEF\xBC\xBC"; break;  // ＼
      default: out += c;
    }
  }
  return out;
}

Result<ChatSidecar> ChatSidecar::open(const std::string& stem) {
  ChatSidecar sidecar;
  for (auto [file, extension] : {std::pair{&sidecar.jsonl_, ".jsonl"}, std::pair{&sidecar.ass_, ".ass"},
                                 std::pair{&sidecar.xml_, ".xml"}}) {
    auto opened = platform::WritableFile::openAppend(stem + extension, kFileMode);
    if (!opened) return opened.error();
    *file = std::move(*opened);
  }
  append(sidecar.ass_, assHeader());
  append(sidecar.xml_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n");
  sidecar.laneFree_.assign(kLanes, 0.0);
  sidecar.open_ = true;
  return sidecar;
}

ChatSidecar::ChatSidecar(ChatSidecar&& other) noexcept
    : jsonl_(std::move(other.jsonl_)), ass_(std::move(other.ass_)), xml_(std::move(other.xml_)),
      laneFree_(std::move(other.laneFree_)), comments_(other.comments_), open_(std::exchange(other.open_, false)) {}

ChatSidecar& ChatSidecar::operator=(ChatSidecar&& other) noexcept {
  if (this != &other) {
    close();
    jsonl_ = std::move(other.jsonl_);
    ass_ = std::move(other.ass_);
    xml_ = std::move(other.xml_);
    laneFree_ = std::move(other.laneFree_);
    comments_ = other.comments_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

ChatSidecar::~ChatSidecar() { close(); }

void ChatSidecar::close() {
  if (!open_) return;
  open_ = false;
  append(xml_, "</i>\n");
}

int ChatSidecar::laneFor(double seconds, double width) {
  // A lane takes the next comment once the last one's tail is clear of the right edge.
  const auto earliest = std::min_element(laneFree_.begin(), laneFree_.end());
  auto lane = std::find_if(laneFree_.begin(), laneFree_.end(), [&](double free) { return free <= seconds; });
  if (lane == laneFree_.end()) lane = earliest;
  const double speed = (kScreenWidth + width) / kScrollSeconds;
  *lane = seconds + (width + kFontSize) / speed;
  return static_cast<int>(lane - laneFree_.begin());
}

void ChatSidecar::write(const ChatEvent& event, double seconds, long long unixSeconds) {
  if (!open_) return;
  append(jsonl_, jsonlLine(event, seconds));
  if (event.kind != ChatKind::kChat && event.kind != ChatKind::kGift) return;
  const std::string text = shownText(event);
  if (text.empty()) return;
  ++comments_;
  append(xml_, danmakuElement(event, seconds, unixSeconds));
  const double width = textWidth(text);
  const int y = laneFor(seconds, width) * (kFontSize + 8) + 8;
  append(ass_, fmt::format("Dialogue: 0,{},{},Danmaku,,0,0,0,,{{\\move({},{},{},{})}}{}\n", assTime(seconds),
                           assTime(seconds + kScrollSeconds), kScreenWidth, y, static_cast<int>(-width), y,
                           assText(text)));
}

}  // namespace ombrix::chat
