/*
 * Pins the Linux list of browser paths and two behaviours that rest on the host system: a variable
 * set to nothing and a file's execute permission. The first two tests compare whole vectors, so
 * order counts as much as content. The last one hands findChrome files from a temporary folder, so
 * its result does not depend on an installed browser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"
#include "platform/support/scoped_environment.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

TEST(ChromeLocator, LinuxPlacesInTheirOrder) {
  EXPECT_EQ(installedChromePlaces(),
            (std::vector<std::string>{"/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
                                      "/usr/bin/chromium", "/usr/bin/chromium-browser", "/snap/bin/chromium"}));
}

// Only here can a variable be set empty: the C runtime on Windows removes a variable set
// to nothing.
TEST(ChromeLocator, AnEmptyListMeansNoCandidateAtAll) {
  test::ScopedEnvironment env("OMBRIX_CHROME_CANDIDATES", "");
  EXPECT_EQ(chromeCandidates(), std::vector<std::string>{});
}

TEST(ChromeLocator, AFileWithoutTheRightToRunIsPassedOver) {
  test::TempDir dir;
  const std::string runnable = dir.file("runnable");
  const std::string plain = dir.file("plain");
  test::writeText(runnable, "#!/bin/sh\n");
  test::writeText(plain, "#!/bin/sh\n");
  std::filesystem::permissions(runnable, std::filesystem::perms::owner_all);
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
  // The plain file is tried both as the setting and as a candidate. With nothing else left the
  // answer is nullopt, not the unusable path.
  EXPECT_EQ(findChrome(plain, {runnable}), runnable);
  EXPECT_EQ(findChrome("", {plain, runnable}), runnable);
  EXPECT_EQ(findChrome(plain, {plain}), std::nullopt);
}

}  // namespace
}  // namespace ombrix::platform
