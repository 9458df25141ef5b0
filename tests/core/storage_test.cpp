#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <thread>

#include "core/storage/storage.h"
#include "core/storage/storage_json.h"
#include "core/utils/helper.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

class StorageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string file_ = dir_.file("data/streamers.json");
  Storage storage_{file_};
};

Streamer streamer(const std::string& id, const std::string& url = "https://live.douyin.com/1") {
  return {id, "name" + id, "", "douyin", url, "undetected", "auto", "video"};
}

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

TEST_F(StorageTest, FirstListSaveWritesDefaultSettingsWithMode0644) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1", "https://x/?a=1&b=2")}));
  std::string text = test::readText(file_);
  EXPECT_NE(text.find("a=1\\u0026b=2"), std::string::npos);
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Streamers[0].URL, "https://x/?a=1&b=2");
  EXPECT_EQ(doc->Settings.SliceDuration, 3600);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~umask);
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
  const std::string broken = R"({"settings":{"detectionInterval":"15"}, "streamers":[{"id":"keep"}]})";
  test::writeText(file_, broken);
  EXPECT_FALSE(storage_.LoadData().ok());
  EXPECT_TRUE(storage_.SaveStreamers({streamer("1")}).has_value());
  EXPECT_TRUE(storage_.SaveSettings(defaultSettings()).has_value());
  EXPECT_EQ(test::readText(file_), broken);
}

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
  lists.join();
  settings.join();
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->Streamers.size(), 1u);
  EXPECT_EQ(doc->Streamers[0].ID, "99");
  EXPECT_EQ(doc->Settings.LimitDuration, 99);
}

TEST_F(StorageTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryBehind) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1")}));
  std::string before = test::readText(file_);
  // A file size limit makes the write fail part-way, as a full disk would; an in-place
  // rewrite would leave a truncated data file.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<Streamer> many(50, streamer("2"));
  Status error = storage_.SaveStreamers(many);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(error.has_value());
  EXPECT_EQ(test::readText(file_), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path() / "data")) ++entries;
  EXPECT_EQ(entries, 1);
}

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
