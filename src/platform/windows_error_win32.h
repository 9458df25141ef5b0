#pragma once

#include <string>

namespace ombrix::platform {

// The system's text for a GetLastError() or WSAGetLastError() code, in the user's
// language, with the number after it: "Access is denied. (error 5)".
[[nodiscard]] std::string windowsErrorText(unsigned long code);

}  // namespace ombrix::platform
