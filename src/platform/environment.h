#pragma once

#include <string>

namespace ombrix::platform {

// Sets a variable of this process's environment, seen by getenv and by children started
// later. Not safe while other threads read the environment: for start-up and tests.
void setEnvironmentVariable(const std::string& name, const std::string& value);

// Removes it; nothing when it is not set.
void unsetEnvironmentVariable(const std::string& name);

}  // namespace ombrix::platform
