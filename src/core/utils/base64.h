#pragma once

#include <string>
#include <string_view>

namespace ombrix::utils {

// Standard base64 with padding.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace ombrix::utils
