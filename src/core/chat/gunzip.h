#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::chat {

// The push channel's payloads are gzip streams. The inflated text, or nullopt when the
// input is not a whole gzip stream or inflates beyond `limit` (a frame is kilobytes; a
// bomb must not take the memory).
[[nodiscard]] std::optional<std::string> gunzip(std::string_view compressed, std::size_t limit = std::size_t{8} << 20);

}  // namespace ombrix::chat
