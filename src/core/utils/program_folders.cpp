/*
 * Decides where logs, recordings and data go. The choice between the program's folder and the
 * user's folders rests on isInstalledCopy, which is worked out from the disk anew at each call.
 */
#include "core/utils/program_folders.h"

#include <filesystem>

#include "core/utils/helper.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace ombrix::utils {

namespace {

constexpr const char* kFolderName = platform::kUserFolderName;

// The installation puts the desktop entry under the same prefix as the program, whatever
// the prefix (/usr for the package, /usr/local or ~/.local for `cmake --install`).
bool hasInstalledDesktopEntry(const std::string& exeDir) {
  // For /usr/bin this looks in /usr/share/applications. `exeDir` must have no trailing separator,
  // or parent_path() would only strip that.
  std::filesystem::path entry =
      platform::utf8Path(exeDir).parent_path() / "share" / "applications" / "ombrix-recorder.desktop";
  return platform::fileState(platform::utf8String(entry)) == platform::FileState::kExists;
}

}  // namespace

bool isInstalledCopy(const std::string& exeDir) {
  // The desktop entry is looked up only when the folder is writable; an unwritable one already
  // settles the answer.
  return !platform::isWritableDirectory(exeDir) || hasInstalledDesktopEntry(exeDir);
}

std::string logsDirectoryFor(const std::string& exeDir, bool installed,
                             const std::optional<std::string>& stateDir) {
  if (installed && stateDir) return joinPath(joinPath(*stateDir, kFolderName), "logs");
  return joinPath(exeDir, "logs");
}

std::string logsDirectory() {
  std::string exeDir = GetCurrentPath();
  bool installed = isInstalledCopy(exeDir);
  // The state folder is asked for only when it will be used.
  return logsDirectoryFor(exeDir, installed, installed ? platform::userStateDirectory() : std::nullopt);
}

std::string defaultVideoDirectory() {
  std::string exeDir = GetCurrentPath();
  // For an installed copy the result follows the working directory, so it changes if
  // enterDataDirectory runs in between.
  return joinPath(isInstalledCopy(exeDir) ? GetAppDir() : exeDir, "video");
}

std::optional<std::string> defaultDataDirectory() {
  auto data = platform::userDataDirectory();
  if (!data) return std::nullopt;
  return joinPath(*data, kFolderName);
}

Status enterDataDirectory(const std::string& dir) {
  // The folder must exist before it can be entered; if creating it fails, the working directory
  // stays as it was.
  if (auto error = platform::createDirectories(dir, 0755)) return error;
  return platform::changeDirectory(dir);
}

}  // namespace ombrix::utils
