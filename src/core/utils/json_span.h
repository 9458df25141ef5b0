#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ombrix::utils {

// The JSON object or array that opens at text[open] ('{' or '['), up to and including
// its matching closing bracket. Brackets inside JSON strings (escaped quotes included)
// do not count. nullopt when text[open] opens nothing or the text ends first. Only the
// span is found here; a JSON parser decides whether it is valid.
[[nodiscard]] std::optional<std::string_view> jsonSpanAt(std::string_view text, std::size_t open);

}  // namespace ombrix::utils
