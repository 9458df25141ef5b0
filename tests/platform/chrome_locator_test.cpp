#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/chrome_locator.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

// Sets (or, with nullopt, removes) OMBRIX_CHROME_CANDIDATES while it lives.
class ScopedCandidates {
 public:
  explicit ScopedCandidates(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(kName)) previous_ = old;
    if (value) platform::setEnvironmentVariable(kName, *value);
    else platform::unsetEnvironmentVariable(kName);
  }
  ~ScopedCandidates() {
    if (previous_) platform::setEnvironmentVariable(kName, *previous_);
    else platform::unsetEnvironmentVariable(kName);
  }

 private:
  static constexpr const char* kName = "OMBRIX_CHROME_CANDIDATES";
  std::optional<std::string> previous_;
};

TEST(ChromeLocator, TheEnvironmentListReplacesTheInstallPlaces) {
  struct Case {
    std::optional<std::string> listed;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> installed = {
      "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome", "/usr/bin/chromium",
      "/usr/bin/chromium-browser", "/snap/bin/chromium"};
  const std::vector<Case> cases = {
      {std::nullopt, installed},
      {"", {}},
      {"/opt/a", {"/opt/a"}},
      {"/opt/a::/opt/b:", {"/opt/a", "/opt/b"}},
  };
  for (const Case& c : cases) {
    ScopedCandidates env(c.listed);
    EXPECT_EQ(chromeCandidates(), c.expected) << c.listed.value_or("(unset)");
  }
}

TEST(ChromeLocator, TheSettingComesFirstThenTheFirstRunnableCandidate) {
  test::TempDir dir;
  auto program = [&](const std::string& name, bool runnable) {
    std::string path = dir.file(name);
    test::writeText(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, runnable ? std::filesystem::perms::owner_all
                                                : std::filesystem::perms::owner_read);
    return path;
  };
  const std::string a = program("a", true), b = program("b", true);
  const std::string plain = program("plain", false);
  const std::string missing = dir.file("missing");
  const std::string folder = dir.str();

  struct Case {
    std::string configured;
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {b, {a}, b},
      {"", {a, b}, a},
      {missing, {missing, folder, plain, b, a}, b},
      {plain, {a}, a},
      {folder, {}, std::nullopt},
      {"", {missing, folder}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findChrome(c.configured, c.candidates), c.expected) << c.configured;
  }
}

}  // namespace
}  // namespace ombrix::platform
