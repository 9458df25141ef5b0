#include "platform/environment.h"

#include <cstdlib>

#include "platform/wide_text_win32.h"

namespace ombrix::platform {

// _wputenv_s changes the C runtime's copies (what getenv reads) and the process's own
// block (what children get) together; SetEnvironmentVariableW alone would not.
void setEnvironmentVariable(const std::string& name, const std::string& value) {
  (void)_wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void unsetEnvironmentVariable(const std::string& name) {
  (void)_wputenv_s(widen(name).c_str(), L"");  // an empty value removes it
}

}  // namespace ombrix::platform
