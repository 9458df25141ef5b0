#pragma once

#include <string_view>

namespace ombrix::utils {

// Whether `text` is one http or https address: the scheme (in any letter case) with its
// "://", something after it, and no white space or control character anywhere. Only
// such addresses are stored as streamer links or opened in a browser: another scheme
// (file:, javascript:, a custom handler) would reach local files or programs.
[[nodiscard]] bool isWebAddress(std::string_view text);

}  // namespace ombrix::utils
