#pragma once

#include <string>

namespace ombrix::douyin {

// The first Douyin link in pasted text (short link, live room, webcast page, user page,
// share-host user page), or the text trimmed when there is none.
[[nodiscard]] std::string ExtractDouyinURL(const std::string& text);

// White space trimmed from both ends.
[[nodiscard]] std::string trimSpace(const std::string& text);

// The capture of the leftmost match of `pattern` in `text` when its length is within
// [minLen, maxLen]; empty otherwise.
[[nodiscard]] std::string captureWithLength(const std::string& pattern, const std::string& text,
                                            std::size_t minLen, std::size_t maxLen);

}  // namespace ombrix::douyin
