#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace ombrix::utils {

// Whether `url` is a web address with a host: "http://" or "https://" (either case) and
// no spaces or control characters. The desktop opens anything else (file:, custom
// scheme handlers) with local programs, so only these may be handed to it.
[[nodiscard]] bool isWebLink(std::string_view url);

// nullopt for a web link; otherwise logs the refusal and returns the error for it.
// The front ends call this before they hand a link to the desktop.
[[nodiscard]] Status requireWebLink(const std::string& url);

}  // namespace ombrix::utils
