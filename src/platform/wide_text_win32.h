#pragma once

#include <string>
#include <string_view>

namespace ombrix::platform {

// Windows takes and gives UTF-16; the rest of the program speaks UTF-8. Invalid input
// becomes U+FFFD rather than an error: a name shown or looked up slightly wrong beats
// none at all.
[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);

}  // namespace ombrix::platform
