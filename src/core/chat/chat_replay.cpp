#include "core/chat/chat_replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ombrix::chat {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
// A time past a week is no recording's: such a line is taken as broken.
constexpr double kMostSeconds = 7 * 24 * 3600.0;

// Calls `take(line, offset)` for each whole line from `from` on (no line break in
// `line`) until it returns false; gives where the next unread line begins.
Result<std::uintmax_t> eachLine(const fs::path& file, std::uintmax_t from,
                                const std::function<bool(std::string_view, std::uintmax_t)>& take) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error("无法读取弹幕文件");
  in.seekg(static_cast<std::streamoff>(from));
  if (!in) return from;
  std::string buffer;
  std::vector<char> chunk(kChunkBytes);
  std::uintmax_t bufferStart = from;  // the offset of buffer[0]
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
    std::size_t begin = 0;
    for (std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos; begin = end + 1) {
      if (!take(std::string_view(buffer).substr(begin, end - begin), bufferStart + begin)) {
        return bufferStart + end + 1;
      }
    }
    buffer.erase(0, begin);
    bufferStart += begin;
  }
  return bufferStart;
}

// A line's time and kind. The writer puts them first ({"t":12.5,"kind":"chat",...}),
// which is read without parsing the line; any other shape is parsed.
struct LineHead {
  double t = 0;
  std::string kind;
};

std::optional<LineHead> readHead(std::string_view line) {
  constexpr std::string_view kTime = "{\"t\":";
  constexpr std::string_view kKind = ",\"kind\":\"";
  if (line.starts_with(kTime) && line.ends_with("}")) {
    LineHead head;
    const char* end = line.data() + line.size();
    auto [after, ec] = std::from_chars(line.data() + kTime.size(), end, head.t);
    std::string_view rest(after, static_cast<std::size_t>(end - after));
    if (ec == std::errc() && rest.starts_with(kKind)) {
      rest.remove_prefix(kKind.size());
      const auto close = rest.find('"');
      if (close != std::string_view::npos && rest.substr(0, close).find('\\') == std::string_view::npos) {
        head.kind = std::string(rest.substr(0, close));
        if (std::isfinite(head.t) && head.t <= kMostSeconds) return head;
        return std::nullopt;
      }
    }
  }
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto t = parsed.find("t");
  auto kind = parsed.find("kind");
  if (t == parsed.end() || !t->is_number() || kind == parsed.end() || !kind->is_string()) return std::nullopt;
  LineHead head{t->get<double>(), kind->get<std::string>()};
  if (!std::isfinite(head.t) || head.t > kMostSeconds) return std::nullopt;
  return head;
}

bool isComment(std::string_view kind) { return kind == "chat" || kind == "gift"; }

std::string textMember(const nlohmann::json& line, const char* key) {
  auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The whole comment of a line whose head said it is one; nullopt for a broken line.
std::optional<ReplayComment> readComment(std::string_view line, const LineHead& head) {
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  ReplayComment c{std::max(0.0, head.t), head.kind, textMember(parsed, "nickname"), {}};
  if (head.kind == "gift") {
    auto count = parsed.find("count");
    const auto n = count != parsed.end() && count->is_number_unsigned() ? count->get<std::uint64_t>() : 1;
    c.text = fmt::format("{} 送出 {} ×{}", c.nickname, textMember(parsed, "gift"), n);
  } else {
    c.text = textMember(parsed, "content");
  }
  if (c.text.empty()) return std::nullopt;
  return c;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string loweredAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

}  // namespace

Status extendChatIndex(const fs::path& file, ChatIndex& index) {
  auto read = eachLine(file, index.readBytes, [&](std::string_view line, std::uintmax_t offset) {
    if (line.empty()) return true;
    const std::optional<LineHead> head = readHead(line);
    if (!head) {
      ++index.brokenLines;
      return true;
    }
    const auto minute = static_cast<std::size_t>(std::max(0.0, head->t) / 60);
    while (index.minuteStarts.size() <= minute) index.minuteStarts.push_back(offset);
    if (isComment(head->kind)) {
      if (index.perMinute.size() <= minute) index.perMinute.resize(minute + 1, 0);
      ++index.perMinute[minute];
      ++index.comments;
    }
    return true;
  });
  if (!read) return read.error();
  index.readBytes = *read;
  return std::nullopt;
}

Result<ChatStretch> readChatStretch(const fs::path& file, const ChatIndex& index, double from, double to,
                                    std::size_t most) {
  ChatStretch stretch;
  from = std::max(0.0, from);
  const auto minute = static_cast<std::size_t>(from / 60);
  if (minute >= index.minuteStarts.size() || to <= from) return stretch;
  std::vector<ReplayComment> found;
  auto read = eachLine(file, index.minuteStarts[minute], [&](std::string_view line, std::uintmax_t offset) {
    if (offset >= index.readBytes) return false;  // lines written after the index was taken
    const std::optional<LineHead> head = readHead(line);
    if (!head) return true;
    if (head->t >= to) return false;  // lines are written in time order
    if (head->t < from || !isComment(head->kind)) return true;
    if (auto c = readComment(line, *head)) found.push_back(std::move(*c));
    return true;
  });
  if (!read) return read.error();
  if (found.size() <= most) {
    stretch.comments = std::move(found);
    return stretch;
  }
  stretch.more = true;
  stretch.comments.reserve(most);
  for (std::size_t i = 0; i < most; ++i) stretch.comments.push_back(std::move(found[i * found.size() / most]));
  return stretch;
}

Result<ChatMatches> searchChat(const fs::path& file, std::string_view word, std::size_t most) {
  ChatMatches matches;
  const std::string needle = loweredAscii(word);
  if (needle.empty()) return matches;
  // The raw line holds the text as typed unless JSON escapes some of it: a quick look at
  // the raw line first, then the comment's own text.
  const bool rawHolds = std::none_of(needle.begin(), needle.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  const auto hash = [](char c) { return std::hash<char>()(lowerAscii(c)); };
  const auto same = [](char a, char b) { return lowerAscii(a) == lowerAscii(b); };
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end(), hash, same);
  const auto holds = [&](std::string_view text) {
    return std::search(text.begin(), text.end(), searcher) != text.end();
  };
  auto read = eachLine(file, 0, [&](std::string_view line, std::uintmax_t) {
    if (rawHolds && !holds(line)) return true;
    const std::optional<LineHead> head = readHead(line);
    if (!head || !isComment(head->kind)) return true;
    std::optional<ReplayComment> c = readComment(line, *head);
    if (!c || !holds(c->text)) return true;
    if (++matches.total <= most) matches.moments.push_back(std::move(*c));
    return true;
  });
  if (!read) return read.error();
  return matches;
}

std::optional<fs::path> chatFileOf(const fs::path& recording) {
  fs::path chat = recording;
  chat.replace_extension(".jsonl");
  std::error_code ec;
  const auto state = fs::symlink_status(chat, ec);
  if (ec || !fs::is_regular_file(state)) return std::nullopt;
  return chat;
}

}  // namespace ombrix::chat
