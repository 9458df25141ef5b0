// A recording's chat in the player: the count a minute, the comments of a stretch, a
// search. The page names a recording by its id only; the .jsonl is the one beside it.
#include <algorithm>
#include <cmath>

#include "core/app/app.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

using nlohmann::ordered_json;

// One answer holds at most this stretch of a recording: the player asks a minute ahead.
constexpr double kMostStretchSeconds = 600;

ordered_json commentJson(const chat::ReplayComment& c) {
  return {{"t", c.t}, {"kind", c.kind}, {"nickname", c.nickname}, {"text", c.text}};
}

ordered_json replaceInvalid(ordered_json value) {
  // Text from the chat may hold bytes that are not UTF-8: the answer's dump replaces them.
  return ordered_json::parse(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

}  // namespace

std::optional<std::string> App::RecordingChatPath(const std::string& id) {
  const std::optional<std::string> recording = RecordingFilePath(id);
  if (!recording) return std::nullopt;
  const auto chatFile = chat::chatFileOf(platform::utf8Path(*recording));
  if (!chatFile) return std::nullopt;
  return platform::utf8String(*chatFile);
}

ordered_json App::chatCountOf(const std::string& folder, const std::string& file) {
  const auto chatFile = chat::chatFileOf(platform::utf8Path(folder) / platform::utf8Path(file));
  if (!chatFile) return nullptr;
  const std::optional<chat::ChatIndex> index = chatIndex_.indexOf(*chatFile);
  if (!index) return nullptr;
  return index->comments;
}

Result<ordered_json> App::GetChatTimeline(const std::string& id) {
  const std::optional<std::string> path = RecordingChatPath(id);
  if (!path) return Error("这个录制文件没有弹幕记录");
  const std::optional<chat::ChatIndex> index = chatIndex_.indexOf(platform::utf8Path(*path));
  if (!index) return Error("无法读取弹幕文件");
  return ordered_json{{"comments", index->comments}, {"perMinute", index->perMinute}};
}

Result<ordered_json> App::GetRecordingChat(const std::string& id, double from, double to, std::size_t most) {
  const std::optional<std::string> path = RecordingChatPath(id);
  if (!path) return Error("这个录制文件没有弹幕记录");
  const std::optional<chat::ChatIndex> index = chatIndex_.indexOf(platform::utf8Path(*path));
  if (!index) return Error("无法读取弹幕文件");
  from = std::max(0.0, from);
  to = std::min(to, from + kMostStretchSeconds);
  auto stretch = chat::readChatStretch(platform::utf8Path(*path), *index, from, to, most);
  if (!stretch) return stretch.error();
  ordered_json comments = ordered_json::array();
  for (const chat::ReplayComment& c : stretch->comments) comments.push_back(commentJson(c));
  return replaceInvalid({{"from", from}, {"to", to}, {"comments", std::move(comments)}, {"more", stretch->more}});
}

Result<ordered_json> App::SearchRecordingChat(const std::string& id, const std::string& word, std::size_t most) {
  const std::optional<std::string> path = RecordingChatPath(id);
  if (!path) return Error("这个录制文件没有弹幕记录");
  auto found = chat::searchChat(platform::utf8Path(*path), word, most);
  if (!found) return found.error();
  ordered_json moments = ordered_json::array();
  for (const chat::ReplayComment& c : found->moments) moments.push_back(commentJson(c));
  return replaceInvalid({{"total", found->total}, {"moments", std::move(moments)}});
}

}  // namespace ombrix
