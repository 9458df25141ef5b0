/*
 * Checks the store against a real data file in a temporary folder. The list and the settings share
 * that one file but are saved by separate calls, so each save has to carry over the part it was
 * not given. The tests follow this through a missing file, an unreadable one, one without
 * settings, and two threads saving at once.
 */
#include <gtest/gtest.h>
#include <thread>

#include "core/storage/storage.h"
#include "core/storage/storage_json.h"
#include "core/utils/helper.h"
#include "storage_fixture.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using test::StorageTest;
using test::streamer;

// Reading must not create the data file, though its folder is there afterwards. The expected save
// path is built from the current path, so it differs from machine to machine.
TEST_F(StorageTest, MissingFileGivesDefaultsWithoutCreatingIt) {
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc->Streamers.empty());
  AppSettings want{15, utils::joinPath(utils::GetCurrentPath(), "video"), "flv", "超清", "ts",
                   0, 0, 3600, 0};
  EXPECT_EQ(doc->Settings, want);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "data"));
}

// No settings were saved before, so the first list save writes the defaults beside the list, seen
// here by the slice duration of 3600.
TEST_F(StorageTest, FirstListSaveWritesDefaultSettings) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1", "https://x/?a=1&b=2")}));
  std::string text = test::readText(file_);
  EXPECT_NE(text.find("a=1\\u0026b=2"), std::string::npos);
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Streamers[0].URL, "https://x/?a=1&b=2");
  EXPECT_EQ(doc->Settings.SliceDuration, 3600);
}

TEST_F(StorageTest, ListAndSettingsSurviveEachOthersSaves) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1")}));
  AppSettings s = defaultSettings();
  s.RecordFormat = "mp4";
  ASSERT_FALSE(storage_.SaveSettings(s));
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1"), streamer("2")}));
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Streamers.size(), 2u);
  EXPECT_EQ(doc->Settings.RecordFormat, "mp4");
}

TEST_F(StorageTest, UnreadableFileIsNeverOverwritten) {
  // This is valid JSON, but the interval is a text, so the whole document fails to load. A save
  // that went on with an empty document would lose the streamer with the id keep.
  const std::string broken = R"({"settings":{"detectionInterval":"15"}, "streamers":[{"id":"keep"}]})";
  test::writeText(file_, broken);
  EXPECT_FALSE(storage_.LoadData().ok());
  EXPECT_TRUE(storage_.SaveStreamers({streamer("1")}).has_value());
  EXPECT_TRUE(storage_.SaveSettings(defaultSettings()).has_value());
  EXPECT_EQ(test::readText(file_), broken);
}

// Defaults belong to a missing file only. A file that exists without settings reads as zeros, and
// a list save must keep them so. Unknown members are not carried over, so extra is gone after the
// rewrite.
TEST_F(StorageTest, MissingSettingsStayZeroAcrossAListSave) {
  test::writeText(file_, R"({"streamers":[{"ID":"1","URL":"u","extra":true}]})");
  ASSERT_FALSE(storage_.SaveStreamers({streamer("2")}));
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Settings, AppSettings{});
  EXPECT_EQ(test::readText(file_).find("extra"), std::string::npos);
}

TEST_F(StorageTest, ConcurrentListAndSettingsSavesDoNotUndoEachOther) {
  // Each thread rewrites its own member many times; both members must survive.
  ASSERT_FALSE(storage_.SaveStreamers({}));
  // A save that read the file before the other thread's write and wrote after it would put back an
  // old value. Both loops end at 99, so any other final value means an update was lost.
  std::thread lists([&] {
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(storage_.SaveStreamers({streamer(std::to_string(i))}));
  });
  std::thread settings([&] {
    for (int i = 0; i < 100; ++i) {
      AppSettings s = defaultSettings();
      s.LimitDuration = i;
      ASSERT_FALSE(storage_.SaveSettings(s));
    }
  });
  // Both threads have to finish before the file is read, or the last values might not be there
  // yet.
  lists.join();
  settings.join();
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->Streamers.size(), 1u);
  EXPECT_EQ(doc->Streamers[0].ID, "99");
  EXPECT_EQ(doc->Settings.LimitDuration, 99);
}

// The second save replaces an existing file, so both the first write and the replacement are
// covered. Any helper file left behind would raise the count above 1.
TEST_F(StorageTest, SaveLeavesOnlyTheDataFileInItsFolder) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1")}));
  ASSERT_FALSE(storage_.SaveStreamers({streamer("2")}));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "data")) {
    EXPECT_EQ(e.path().filename(), "streamers.json");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace ombrix
