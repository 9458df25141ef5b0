#include <cstdio>
#include <string>

#include "platform/process.h"

namespace ombrix::platform {

std::string ExitStatus::describe() const {
  if (exitCode) {
    // Codes outside 0-255 only come from Windows, where they are status values
    // (0xC0000005 is a crash), known by their hexadecimal form.
    if (*exitCode < 0 || *exitCode > 255) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(*exitCode));
      return "exit code " + std::string(hex);
    }
    return "exit code " + std::to_string(*exitCode);
  }
  if (signal) return "signal " + std::to_string(*signal);
  return "unknown exit status";
}

}  // namespace ombrix::platform
