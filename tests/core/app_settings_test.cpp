/*
 * Checks how App reads, stores and falls back on its settings, and what it does with the save
 * folder and the browser path taken from them. Each test gets a new temporary folder as working
 * directory, with an App over a Storage whose data file lies in that folder. Tests write the data
 * file by hand or go through UpdateSettings, then look at GetSettings, the file or the folders
 * made. The calls that change something return an error or nothing, so ASSERT_FALSE on them means
 * success. The current configuration is shared by the process and is reset before each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include "core/app/app.h"
#include "core/naming/folder_names.h"
#include "core/naming/record_naming.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "platform/utf8_path.h"
#include "support/fake_file_manager.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

// The members are built in the order they are declared: the folder, the change into it, the
// storage on a file in it, then the app on that storage. They go away in reverse, so the app never
// outlives its storage.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    // The browser test below replaces the current configuration; without this reset its path would
    // reach the tests run after it.
    config::setCurrent(config::defaults());
  }
  // Puts the streamer straight into the app's list, under the app's lock, without saving it. The
  // data file therefore still holds only what the test itself stored.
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
  // The file exists but does not parse, which is handled differently from a missing file: the
  // default save path is then under the user's Documents.
  test::writeText(dir_.file("data/streamers.json"), "{not json");
  // The user's folder: HOME here, USERPROFILE on Windows.
  const char* homeVariables[] = {"HOME", "USERPROFILE"};
  std::string saved[2];
  for (int i = 0; i < 2; ++i) {
    saved[i] = std::getenv(homeVariables[i]) ? std::getenv(homeVariables[i]) : "";
    platform::setEnvironmentVariable(homeVariables[i], "/home/tester");
  }
  AppSettings s = app_.GetSettings();
  // Put back before the checks, so a failure below cannot leave the false home folder to later
  // tests.
  for (int i = 0; i < 2; ++i) platform::setEnvironmentVariable(homeVariables[i], saved[i]);
  AppSettings want = defaultSettings();
  // This comes to /home/tester/Documents/Ombrix/video; the other settings are the usual defaults.
  want.SavePath = utils::joinPath(utils::joinPath(utils::joinPath("/home/tester", "Documents"), "Ombrix"), "video");
  EXPECT_EQ(s, want);
  // Saving must be refused while the file cannot be read, as a write would replace whatever the
  // user still has in it. The next check compares the text to prove it was left alone.
  EXPECT_TRUE(app_.UpdateSettings(defaultSettings()).has_value());
  EXPECT_EQ(test::readText(dir_.file("data/streamers.json")), "{not json");
}

TEST_F(AppSettingsTest, StoredSettingsComeBackAsStoredZerosIncluded) {
  // Every field is zero or empty here. They must come back that way, since replacing zeros with
  // defaults on reading would undo a user's choice of 0.
  AppSettings zero{};
  ASSERT_FALSE(app_.UpdateSettings(zero));
  EXPECT_EQ(app_.GetSettings(), zero);
  AppSettings s = defaultSettings();
  s.RecordFormat = "flv";
  s.SliceDuration = 0;
  ASSERT_FALSE(app_.UpdateSettings(s));
  EXPECT_EQ(app_.GetSettings(), s);
}

// The page sends the choice alone; older pages sent the switch autoStart.
TEST_F(AppSettingsTest, StartDetectionChoiceIsStoredAndAnOlderSwitchStillReads) {
  // Only one key is sent, so this also tests that an update merges into the stored settings; the
  // last check would fail if the missing keys were reset.
  ASSERT_FALSE(app_.UpdateSettings(nlohmann::json{{"startDetection", "never"}}));
  EXPECT_EQ(app_.GetSettings().StartDetection, DetectionAtStart::kNever);
  // An unknown choice is an error and changes nothing: the value stays the "never" stored just
  // before.
  EXPECT_TRUE(app_.UpdateSettings(nlohmann::json{{"startDetection", "sometimes"}}).has_value());
  EXPECT_EQ(app_.GetSettings().StartDetection, DetectionAtStart::kNever);
  // The older switch set to true stands for "always" and overrides the stored "never".
  ASSERT_FALSE(app_.UpdateSettings(nlohmann::json{{"autoStart", true}}));
  EXPECT_EQ(app_.GetSettings().StartDetection, DetectionAtStart::kAlways);
  // Everything else is as it was.
  AppSettings want = defaultSettings();
  want.StartDetection = DetectionAtStart::kAlways;
  EXPECT_EQ(app_.GetSettings(), want);
}

struct FolderCase {
  const char* name;
  std::string streamerName;
  std::string folder;  // relative to the save root
};
// A failing case names itself instead of a byte dump.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class OpenDirectoryCase : public AppSettingsTest, public ::testing::WithParamInterface<FolderCase> {};

// The streamer's name becomes a folder name under the save root; the fake file manager records
// which folder was opened, so no real window is needed.
TEST_P(OpenDirectoryCase, CreatesAndOpensTheCleanedFolderUnderTheRoot) {
  test::FakeFileManager fileManager(dir_);
  AppSettings s = defaultSettings();
  s.SavePath = dir_.file("root/videos");
  ASSERT_FALSE(app_.UpdateSettings(s));
  addStreamer("20250101000000", GetParam().streamerName);
  ASSERT_FALSE(app_.OpenDirectory("20250101000000"));
  fs::path want = platform::utf8Path(s.SavePath) / platform::utf8Path(GetParam().folder);
  EXPECT_TRUE(fs::is_directory(want)) << platform::utf8String(want);
  // Both paths are brought to canonical form first, so a different spelling of the same folder,
  // such as a trailing separator, does not count as a difference.
  EXPECT_EQ(fs::weakly_canonical(platform::utf8Path(fileManager.opened())), fs::weakly_canonical(want))
      << fileManager.opened();
  // Nothing was made beside the root.
  for (const auto& e : fs::directory_iterator(dir_.path() / "root")) EXPECT_EQ(e.path().filename(), "videos");
}

// Each unsafe character becomes one underscore and spaces between words stay, so "AC/DC & 朋友"
// gives "AC_DC _ 朋友". A name of only dots and spaces gets the fallback folder, which keeps ".."
// from leading out of the root. An empty name adds no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDirectoryCase,
    ::testing::Values(FolderCase{"Plain", "小明", "小明"},
                      FolderCase{"SlashBetweenWords", "AC/DC & 朋友", "AC_DC _ 朋友"},
                      FolderCase{"AllUnsafe", "a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
                      FolderCase{"DotDot", "..", kFallbackRecordFolder},
                      FolderCase{"DotsAndSpaces", " . .. ", kFallbackRecordFolder},
                      FolderCase{"EmptyNameIsTheRoot", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One default save folder, whatever the data file lacks: the one a missing data file
// gives (beside the program, or in the working directory for an installed copy), never
// the working directory's "video" of a copy that runs from its own folder.
TEST_F(AppSettingsTest, EveryLackingSavePathRecordsListsAndRecoversInTheOneDefault) {
  struct Case {
    const char* name;
    const char* dataFile;  // nullptr: none
    std::string root;
  };
  const std::string fallback = utils::defaultVideoDirectory();
  // The tests run from the build folder, their own, and work in a temporary folder.
  ASSERT_EQ(fallback, utils::joinPath(utils::GetCurrentPath(), "video"));
  // Guards the test itself: if the two folders were the same, the wrong default could not be told
  // from the right one.
  ASSERT_NE(fallback, utils::joinPath(utils::GetAppDir(), "video"));
  const std::string chosen = dir_.file("chosen");
  // Kept in a named string because the table holds only a pointer to its characters, which must
  // stay valid while the cases run.
  const std::string chosenFile =
      nlohmann::json{{"streamers", nlohmann::json::array()}, {"settings", {{"savePath", chosen}}}}.dump();
  const Case cases[] = {
      {"NoDataFile", nullptr, fallback},
      {"NoSettings", R"({"streamers": []})", fallback},
      {"SettingsWithoutSavePath", R"({"streamers": [], "settings": {"recordFormat": "mp4"}})", fallback},
      {"EmptySavePath", R"({"streamers": [], "settings": {"savePath": ""}})", fallback},
      {"NullSavePath", R"({"streamers": [], "settings": {"savePath": null}})", fallback},
      {"ChosenSavePath", chosenFile.c_str(), chosen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that is not there is no error, so the first case passes here too. One app
    // serves all the cases, so GetSettings has to follow the file as it changes.
    fs::remove(dir_.file("data/streamers.json"));
    if (c.dataFile != nullptr) test::writeText(dir_.file("data/streamers.json"), c.dataFile);
    // The recorder, the recordings tab, the start-up recovery and the card's folder
    // button all take the root from here.
    EXPECT_EQ(recordSaveRoot(app_.GetSettings()), c.root);
  }
}

// No error is expected for an unknown id, and no save folder may appear as a side effect.
TEST_F(AppSettingsTest, UnknownIdDoesNothing) {
  EXPECT_FALSE(app_.OpenDirectory("nope"));
  EXPECT_FALSE(app_.OpenStreamerPage("nope"));
  EXPECT_FALSE(fs::exists(dir_.path() / "video"));
}

// The save root is a plain file, so no folder can be made below it. The streamer must be in the
// list, since an unknown id would return without an error.
TEST_F(AppSettingsTest, FolderThatCannotBeCreatedIsAnError) {
  test::writeText(dir_.file("blocker"), "a file where the root should be");
  AppSettings s = defaultSettings();
  s.SavePath = dir_.file("blocker");
  ASSERT_FALSE(app_.UpdateSettings(s));
  addStreamer("1", "甲");
  EXPECT_TRUE(app_.OpenDirectory("1").has_value());
}

// The file only has to exist at the configured path; its content is never run here. The answer
// must give back exactly that path.
TEST_F(AppSettingsTest, ChromeFromTheSettingComesFirst) {
  test::writeText(dir_.file("my-chrome"), "#!/bin/sh\n");
  config::Config c = config::defaults();
  c.network.chromePath = dir_.file("my-chrome");
  config::setCurrent(c);
  auto result = app_.CheckChromeInstalled();
  EXPECT_EQ(result, (nlohmann::ordered_json{{"installed", true}, {"path", dir_.file("my-chrome")}}));
}

}  // namespace
}  // namespace ombrix
