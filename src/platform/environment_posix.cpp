/*
 * Wraps setenv and unsetenv; the final 1 makes setenv replace a value that already exists.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace ombrix::platform {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace ombrix::platform
