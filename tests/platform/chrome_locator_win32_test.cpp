/*
 * Checks the Windows install places with LOCALAPPDATA set and unset, comparing whole vectors so
 * that order counts. When it is set, the per-user Chrome stands third of five; when it is unset,
 * that entry drops out and the other four keep their order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"
#include "platform/support/scoped_environment.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

// The x86 folder comes first here, the reverse of the order expected for Chrome.
const std::vector<std::string> kEdgePlaces = {
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"};

TEST(ChromeLocator, WindowsPlacesAreChromesThenTheUsersOwnInstallThenEdge) {
  // A user whose name is Chinese: the per-user install lies under it.
  test::TempDir dir;
  const std::string local = utf8String(dir.path() / utf8Path("张三") / "AppData" / "Local");
  const std::string chrome = local + "\\Google\\Chrome\\Application\\chrome.exe";
  // Must stay in force for both calls of installedChromePlaces below, as the per-user entry is
  // built from this variable.
  test::ScopedEnvironment env("LOCALAPPDATA", local);
  EXPECT_EQ(installedChromePlaces(),
            (std::vector<std::string>{"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                                      chrome, kEdgePlaces[0], kEdgePlaces[1]}));

  test::writeText(utf8Path(chrome), "MZ");
  // Index 2 is the per-user entry; passing it alone keeps a Chrome installed on the machine from
  // being found first.
  EXPECT_EQ(findChrome("", {installedChromePlaces()[2]}), chrome);
}

TEST(ChromeLocator, WithoutALocalAppDataFolderOnlyTheMachinesInstalls) {
  test::ScopedEnvironment env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(installedChromePlaces(),
            (std::vector<std::string>{"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                                      kEdgePlaces[0], kEdgePlaces[1]}));
}

}  // namespace
}  // namespace ombrix::platform
