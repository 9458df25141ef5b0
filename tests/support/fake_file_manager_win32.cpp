#include "platform/environment.h"
#include "platform/utf8_path.h"
#include "support/fake_file_manager.h"

namespace ombrix::test {

namespace {
constexpr char kVariable[] = "OMBRIX_TEST_OPENED_FILE";
}

// The shell starts explorer.exe for a folder; under Wine it looks first in the folder of
// the program that asks, where the build puts the stand-in (tests/tools/explorer_win32.cpp).
// The stand-in appends its argument to the file this variable names.
FakeFileManager::FakeFileManager(const TempDir& dir) : log_(dir.path() / "opened.txt") {
  platform::setEnvironmentVariable(kVariable, platform::utf8String(log_));
}

FakeFileManager::~FakeFileManager() { platform::unsetEnvironmentVariable(kVariable); }

}  // namespace ombrix::test
