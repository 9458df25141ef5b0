/*
 * Checks in two tables how the list of browser candidates is formed and how one is picked from it.
 * The first sets the environment variable anew for each row and compares the list that
 * chromeCandidates returns. The second passes a configured path and candidates straight to
 * findChrome, so the environment plays no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"
#include "platform/support/scoped_environment.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

constexpr const char* kCandidates = "OMBRIX_CHROME_CANDIDATES";

TEST(ChromeLocator, TheEnvironmentListReplacesTheInstallPlaces) {
  const std::string sep(1, kPathListSeparator);
  struct Case {
    // nullopt leaves the variable unset, which gives the install places; a list holding only a
    // separator gives no candidates.
    std::optional<std::string> listed;
    std::vector<std::string> expected;
  };
  // Empty entries are dropped: with ':' as the separator, "/opt/a::/opt/b:" gives two paths, not
  // four.
  const std::vector<Case> cases = {
      {std::nullopt, installedChromePlaces()},
      {sep, {}},  // as on a machine without a browser
      {"/opt/a", {"/opt/a"}},
      {"/opt/a" + sep + sep + "/opt/b" + sep, {"/opt/a", "/opt/b"}},
      {"/opt/浏览器/chrome" + sep + "/opt/b c/chrome", {"/opt/浏览器/chrome", "/opt/b c/chrome"}},
  };
  for (const Case& c : cases) {
    test::ScopedEnvironment env(kCandidates, c.listed);
    EXPECT_EQ(chromeCandidates(), c.expected) << c.listed.value_or("(unset)");
  }
}

TEST(ChromeLocator, TheSettingComesFirstThenTheFirstRunnableCandidate) {
  test::TempDir dir;
  auto program = [&](const std::string& name) {
    std::filesystem::path path = dir.path() / utf8Path(name);
    std::filesystem::create_directories(path.parent_path());
    test::writeText(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return utf8String(path);
  };
  const std::string a = program("a"), b = program("b");
  const std::string chinese = program("用户 张三/chrome");
  const std::string missing = dir.file("missing");
  const std::string folder = dir.str();

  struct Case {
    std::string configured;
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  };
  // In the third row the setting and first candidate do not exist and the second is a folder, so b
  // wins and a, though runnable, comes too late.
  const std::vector<Case> cases = {
      {b, {a}, b},
      {"", {a, b}, a},
      {missing, {missing, folder, b, a}, b},
      {chinese, {a}, chinese},
      {"", {missing, chinese}, chinese},
      {folder, {}, std::nullopt},
      {"", {missing, folder}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findChrome(c.configured, c.candidates), c.expected) << c.configured;
  }
}

}  // namespace
}  // namespace ombrix::platform
