#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrix::platform {

// Paths in this program are UTF-8 strings. std::filesystem::path built from a plain
// std::string takes it in the system's ANSI code page on Windows (MinGW's library does
// so even with a UTF-8 manifest), which mangles every non-ASCII name (a Chinese
// streamer's folder); from char8_t it is always UTF-8. On Linux both are the same.
[[nodiscard]] inline std::filesystem::path utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::string utf8String(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ombrix::platform
