#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ombrix::chat {

// Reading a recording's .jsonl back for the page: how many comments, how many a minute,
// the comments of a stretch and the ones with a word. A comment is a line of kind "chat"
// or "gift": what the .ass and .xml files show over the video. The file only grows
// while it is written, so what was read of it stays true and a later look reads on.

// One comment as the player shows it.
struct ReplayComment {
  double t = 0;          // seconds since the recording's start
  std::string kind;      // "chat" or "gift"
  std::string nickname;
  std::string text;      // a gift's shown as "<who> 送出 <gift> ×<count>"
};

// What one pass over a .jsonl file gives.
struct ChatIndex {
  std::uintmax_t readBytes = 0;  // whole lines read so far
  std::size_t comments = 0;
  std::size_t brokenLines = 0;   // lines that are not a JSON object with a time (skipped)
  std::vector<std::uint32_t> perMinute;       // comments in minute m of the recording
  std::vector<std::uintmax_t> minuteStarts;   // where the first line of minute m (or later) begins
};

// Reads the lines added since `index.readBytes`; a line not yet ended is left for later.
[[nodiscard]] Status extendChatIndex(const std::filesystem::path& file, ChatIndex& index);

// The comments with `from` <= t < `to`, at most `most` (taken evenly through the stretch
// when there are more); `more` says some were left out.
struct ChatStretch {
  std::vector<ReplayComment> comments;
  bool more = false;
};
[[nodiscard]] Result<ChatStretch> readChatStretch(const std::filesystem::path& file, const ChatIndex& index,
                                                  double from, double to, std::size_t most);

// The comments whose text holds `word` (ASCII letters in either case; other text as
// typed), the first `most` in time order, and how many hold it in all.
struct ChatMatches {
  std::vector<ReplayComment> moments;
  std::size_t total = 0;
};
[[nodiscard]] Result<ChatMatches> searchChat(const std::filesystem::path& file, std::string_view word,
                                             std::size_t most);

// The .jsonl beside a recorded file: the file's path with its extension changed. Only a
// regular file, never a link; nullopt when there is none.
[[nodiscard]] std::optional<std::filesystem::path> chatFileOf(const std::filesystem::path& recording);

}  // namespace ombrix::chat
