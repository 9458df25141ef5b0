// Where the program writes outside its working directory: beside itself, or in the user's
// XDG folders for an installed copy.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

TEST(ProgramFolders, AnInstallationIsKnownByItsDesktopEntry) {
  test::TempDir root;
  test::writeText(root.path() / "installed/share/applications/ombrix-recorder.desktop", "[Desktop Entry]\n");
  std::filesystem::create_directories(root.path() / "installed/bin");
  std::filesystem::create_directories(root.path() / "unpacked/bin");
  test::writeText(root.path() / "other/share/applications/another.desktop", "[Desktop Entry]\n");
  std::filesystem::create_directories(root.path() / "other/bin");

  EXPECT_TRUE(utils::isInstalledCopy((root.path() / "installed/bin").string()));
  EXPECT_FALSE(utils::isInstalledCopy((root.path() / "unpacked/bin").string()));
  EXPECT_FALSE(utils::isInstalledCopy((root.path() / "other/bin").string()));
  // A folder that is not there cannot be written.
  EXPECT_TRUE(utils::isInstalledCopy((root.path() / "gone/bin").string()));
  // The tests' own program runs from the build folder, which is its own.
  EXPECT_FALSE(utils::isInstalledCopy(utils::GetCurrentPath()));
}

TEST(ProgramFolders, LogsGoToTheStateFolderOnlyForAnInstalledCopy) {
  struct Case {
    bool installed;
    std::optional<std::string> stateDir;
    std::string expected;
  };
  // Joined as the program joins paths: '/' here, '\\' on Windows.
  auto in = [](const std::string& folder) {
    return utils::joinPath(utils::joinPath(folder, platform::kUserFolderName), "logs");
  };
  const std::string beside = utils::joinPath("/opt/o/bin", "logs");
  const Case cases[] = {
      {false, "/home/u/.local/state", beside},
      {true, "/home/u/.local/state", in("/home/u/.local/state")},
      {true, "/var/state/", in("/var/state/")},
      // Nowhere else to go: beside the program, where the Desktop fallback takes over.
      {true, std::nullopt, beside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::logsDirectoryFor("/opt/o/bin", c.installed, c.stateDir), c.expected);
  }
}

}  // namespace
}  // namespace ombrix
