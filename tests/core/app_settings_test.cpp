#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/environment.h"
#include "core/app/app.h"
#include "core/naming/folder_names.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's file manager: a script named xdg-open, first on PATH,
// that records the folder it was asked to open.
class FakeFileManager {
 public:
  explicit FakeFileManager(const test::TempDir& dir) : bin_(dir.path() / "bin"), log_(dir.path() / "opened.txt") {
    fs::create_directories(bin_);
    test::writeText(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    platform::setEnvironmentVariable("PATH", bin_.string() + ":" + oldPath_);
  }
  ~FakeFileManager() { platform::setEnvironmentVariable("PATH", oldPath_); }

  // The folder opened, waiting briefly because the program runs detached.
  std::string opened() const {
    for (int i = 0; i < 200 && !fs::exists(log_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = test::readText(log_);
    return text.empty() ? text : text.substr(0, text.size() - 1);
  }

 private:
  fs::path bin_;
  fs::path log_;
  std::string oldPath_;
};

class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    config::setCurrent(config::defaults());
  }
  void addStreamer(const std::string& id, const std::string& name) {
    std::unique_lock lock(app_.mutex);
    app_.streamers.push_back({id, name, "", "douyin", "https://live.douyin.com/1", "undetected", "auto", "video"});
  }
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_{dir_.path()};
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

TEST_F(AppSettingsTest, MissingFileGivesTheStoreDefaults) {
  AppSettings s = app_.GetSettings();
  EXPECT_EQ(s, defaultSettings());
  EXPECT_EQ(s.SavePath, utils::joinPath(utils::GetCurrentPath(), "video"));
}

TEST_F(AppSettingsTest, UnreadableFileGivesDocumentsDefaults) {
  test::writeText(dir_.file("data/streamers.json"), "{not json");
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  platform::setEnvironmentVariable("HOME", "/home/tester");
  AppSettings s = app_.GetSettings();
  platform::setEnvironmentVariable("HOME", oldHome);
  AppSettings want = defaultSettings();
  want.SavePath = "/home/tester/Documents/Ombrix/video";
  EXPECT_EQ(s, want);
  EXPECT_TRUE(app_.UpdateSettings(defaultSettings()).has_value());
  EXPECT_EQ(test::readText(dir_.file("data/streamers.json")), "{not json");
}

TEST_F(AppSettingsTest, StoredSettingsComeBackAsStoredZerosIncluded) {
  AppSettings zero{};
  ASSERT_FALSE(app_.UpdateSettings(zero));
  EXPECT_EQ(app_.GetSettings(), zero);
  AppSettings s = defaultSettings();
  s.RecordFormat = "flv";
  s.SliceDuration = 0;
  ASSERT_FALSE(app_.UpdateSettings(s));
  EXPECT_EQ(app_.GetSettings(), s);
}

struct FolderCase {
  const char* name;
  std::string streamerName;
  std::string folder;  // relative to the save root
};
// A failing case names itself instead of a byte dump.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class OpenDirectoryCase : public AppSettingsTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OpenDirectoryCase, CreatesAndOpensTheCleanedFolderUnderTheRoot) {
  FakeFileManager fileManager(dir_);
  AppSettings s = defaultSettings();
  s.SavePath = dir_.file("root/videos");
  ASSERT_FALSE(app_.UpdateSettings(s));
  addStreamer("20250101000000", GetParam().streamerName);
  ASSERT_FALSE(app_.OpenDirectory("20250101000000"));
  fs::path want = fs::path(s.SavePath) / GetParam().folder;
  EXPECT_TRUE(fs::is_directory(want)) << want;
  EXPECT_EQ(fs::weakly_canonical(fileManager.opened()), fs::weakly_canonical(want));
  // Nothing was made beside the root.
  for (const auto& e : fs::directory_iterator(dir_.path() / "root")) EXPECT_EQ(e.path().filename(), "videos");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDirectoryCase,
    ::testing::Values(FolderCase{"Plain", "小明", "小明"},
                      FolderCase{"SlashBetweenWords", "AC/DC & 朋友", "AC_DC _ 朋友"},
                      FolderCase{"AllUnsafe", "a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
                      FolderCase{"DotDot", "..", kFallbackRecordFolder},
                      FolderCase{"DotsAndSpaces", " . .. ", kFallbackRecordFolder},
                      FolderCase{"EmptyNameIsTheRoot", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, EmptySavePathUsesVideoUnderTheWorkingDirectory) {
  FakeFileManager fileManager(dir_);
  AppSettings s = defaultSettings();
  s.SavePath = "";
  ASSERT_FALSE(app_.UpdateSettings(s));
  addStreamer("1", "甲");
  ASSERT_FALSE(app_.OpenDirectory("1"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "video" / "甲"));
}

TEST_F(AppSettingsTest, UnknownIdDoesNothing) {
  EXPECT_FALSE(app_.OpenDirectory("nope"));
  EXPECT_FALSE(app_.OpenStreamerPage("nope"));
  EXPECT_FALSE(fs::exists(dir_.path() / "video"));
}

TEST_F(AppSettingsTest, FolderThatCannotBeCreatedIsAnError) {
  test::writeText(dir_.file("blocker"), "a file where the root should be");
  AppSettings s = defaultSettings();
  s.SavePath = dir_.file("blocker");
  ASSERT_FALSE(app_.UpdateSettings(s));
  addStreamer("1", "甲");
  EXPECT_TRUE(app_.OpenDirectory("1").has_value());
}

TEST_F(AppSettingsTest, ChromeFromTheSettingComesFirst) {
  test::writeText(dir_.file("my-chrome"), "#!/bin/sh\n");
  config::Config c = config::defaults();
  c.network.chromePath = dir_.file("my-chrome");
  config::setCurrent(c);
  auto result = app_.CheckChromeInstalled();
  EXPECT_EQ(result.dump(), R"({"installed":true,"path":")" + dir_.file("my-chrome") + R"("})");
}

}  // namespace
}  // namespace ombrix
