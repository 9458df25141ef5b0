#pragma once

#include <string>

#include "core/error.h"

namespace ombrix::serve {

// A fresh session token: 32 random bytes from the system's generator, as 64 hex digits.
[[nodiscard]] Result<std::string> newSessionToken();

// data/serve-token under the working directory, where local scripts find the token.
[[nodiscard]] std::string tokenFilePath();

// Replaces the token file with `token`, readable by the owner only (0600).
[[nodiscard]] Status writeTokenFile(const std::string& path, const std::string& token);

}  // namespace ombrix::serve
