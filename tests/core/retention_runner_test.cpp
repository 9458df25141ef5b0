// The retention runner on real files in a temp folder, with the free space of a small
// simulated disk (what the files leave of its capacity) in place of the volume's.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "browser/browser_test_support.h"
#include "core/media/rewrite_claims.h"
#include "core/recordings/retention_runner.h"
#include "detector_test_support.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace ombrix::recordings {
namespace {

namespace fs = std::filesystem;

constexpr double kGiB = 1073741824.0;

struct FakeOutputs final : OutputsBeingWritten {
  std::vector<std::string> held;
  [[nodiscard]] std::vector<std::string> paths() const override { return held; }
};

class RetentionRunnerTest : public ::testing::Test {
 protected:
  // A recording of `bytes` bytes at `relative` under the save root.
  std::string put(const std::string& relative, std::size_t bytes = 1000) {
    test::writeText(root() / platform::utf8Path(relative), std::string(bytes, 'x'));
    return platform::utf8String(root() / platform::utf8Path(relative));
  }
  [[nodiscard]] fs::path root() const { return dir_.path() / "video"; }
  [[nodiscard]] std::string rootText() const { return platform::utf8String(root()); }
  [[nodiscard]] std::string id(const std::string& relative) const {
    return recordingId(normalFolder(rootText()), relative);
  }
  [[nodiscard]] bool there(const std::string& relative) const { return fs::exists(root() / platform::utf8Path(relative)); }

  // The disk: `capacity_` bytes, less what the files under the save root hold.
  [[nodiscard]] platform::DiskSpace space(const std::string&) const {
    std::int64_t used = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file()) used += static_cast<std::int64_t>(it->file_size());
    }
    return {"disk", capacity_ - used, capacity_, "disk"};
  }

  std::unique_ptr<RetentionRunner> runner(std::chrono::milliseconds period = std::chrono::hours(1)) {
    RetentionRunner::Options options;
    options.saveRoot = [this] { return rootText(); };
    options.streamers = [this] { return streamers_; };
    options.settings = [this] {
      std::lock_guard lock(settingsMutex_);
      return settings_;
    };
    options.diskSpace = [this](const std::string& folder) { return space(folder); };
    options.period = period;
    return std::make_unique<RetentionRunner>(library_, std::move(options));
  }
  void keepFree(double bytes) {
    std::lock_guard lock(settingsMutex_);
    settings_.keepFreeGb = bytes / kGiB;
  }

  test::TempDir dir_;
  test::LogCapture log_;
  std::int64_t capacity_ = 8000;
  std::shared_ptr<RecordingsFile> file_ = std::make_shared<RecordingsFile>(dir_.file("data/recordings.json"));
  std::shared_ptr<FakeOutputs> outputs_ = std::make_shared<FakeOutputs>();
  std::shared_ptr<RewriteClaims> claims_ = std::make_shared<RewriteClaims>();
  RecordingLibrary library_{file_, outputs_, claims_};
  const std::vector<StreamerFolder> streamers_ = {{"s1", "小明", "小明"}, {"s2", "阿花", "阿花"}};
  std::mutex settingsMutex_;
  config::StorageSettings settings_;
};

TEST_F(RetentionRunnerTest, DeletesTheOldestUnprotectedFilesUntilThereIsRoomAndKeepsAHistory) {
  put("小明/小明_2025-03-01_10-00-00.ts");
  put("小明/小明_2025-03-02_10-00-00.ts");                   // starred
  outputs_->held = {put("阿花/阿花_2025-03-03_10-00-00.ts")};  // being written
  const RewriteClaims::Claim claim = claims_->claim(put("阿花/阿花_2025-03-04_10-00-00.ts"));  // rewritten
  put("路人/路人_2025-03-05_10-00-00.ts");
  put("小明/小明_2025-03-06_10-00-00.ts");
  library_.load();
  ASSERT_FALSE(library_.setKept(rootText(), streamers_, id("小明/小明_2025-03-02_10-00-00.ts"), true));
  keepFree(3500);  // 2000 free: two files must go

  auto r = runner();
  const RetentionRun run = r->runOnce();

  EXPECT_EQ(run.count, 2u);
  EXPECT_EQ(run.bytes, 2000u);
  EXPECT_FALSE(there("小明/小明_2025-03-01_10-00-00.ts"));
  EXPECT_FALSE(there("路人/路人_2025-03-05_10-00-00.ts"));
  for (const char* kept : {"小明/小明_2025-03-02_10-00-00.ts", "阿花/阿花_2025-03-03_10-00-00.ts",
                           "阿花/阿花_2025-03-04_10-00-00.ts", "小明/小明_2025-03-06_10-00-00.ts"}) {
    EXPECT_TRUE(there(kept)) << kept;
  }
  EXPECT_EQ(log_.count("🗑️ 已删除录制文件"), 2);
  EXPECT_EQ(log_.count("自动清理: 可用空间低于"), 2);
  EXPECT_EQ(log_.count("🧹 已自动清理 2 个录制文件"), 1);

  // The history, in the recordings file, beside the stars.
  const std::vector<Cleanup> history = r->history().recent();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].count, 2u);
  EXPECT_EQ(history[0].bytes, 2000u);
  EXPECT_EQ(history[0].files.size(), 2u);
  const nlohmann::json stored = nlohmann::json::parse(test::readText(dir_.path() / "data/recordings.json"));
  EXPECT_EQ(stored["cleanups"].size(), 1u);
  EXPECT_EQ(stored["kept"].size(), 1u);
  CleanupHistory reread(file_);
  reread.load();
  ASSERT_EQ(reread.recent().size(), 1u);
  EXPECT_EQ(reread.recent()[0].files, history[0].files);

  // Room enough now: a second run deletes nothing and adds no history.
  EXPECT_EQ(r->runOnce().count, 0u);
  EXPECT_EQ(r->history().recent().size(), 1u);
}

TEST_F(RetentionRunnerTest, RunsAtStartAndAgainWhenWoken) {
  put("小明/小明_2025-03-01_10-00-00.ts", 3000);
  put("小明/小明_2025-03-02_10-00-00.ts", 3000);
  library_.load();
  keepFree(3000);  // 2000 free: the oldest goes at start
  auto r = runner();
  r->start();
  ASSERT_TRUE(test::eventually([&] { return !there("小明/小明_2025-03-01_10-00-00.ts"); }));
  EXPECT_TRUE(there("小明/小明_2025-03-02_10-00-00.ts"));

  // A recording ended and filled the disk: the wake runs the rules well before the hour.
  put("阿花/阿花_2025-03-03_10-00-00.ts", 3000);
  r->wake();
  ASSERT_TRUE(test::eventually([&] { return !there("小明/小明_2025-03-02_10-00-00.ts"); }));
  EXPECT_TRUE(there("阿花/阿花_2025-03-03_10-00-00.ts"));
  r->stop();
  EXPECT_EQ(r->history().recent().size(), 2u);
}

TEST_F(RetentionRunnerTest, MakesRoomForARecordingAboutToStartUnlessTheSpaceRuleIsOff) {
  put("小明/小明_2025-03-01_10-00-00.ts", 3000);
  put("小明/小明_2025-03-02_10-00-00.ts", 3000);
  library_.load();
  capacity_ = 6500;  // 500 free
  keepFree(100);     // the rules are content
  auto r = runner();
  EXPECT_EQ(r->runOnce().count, 0u);

  {
    std::lock_guard lock(settingsMutex_);
    settings_.keepFreeGb = 0;  // space deletes nothing: nor does a recording's need
  }
  EXPECT_FALSE(r->makeRoom(rootText(), 1500));
  EXPECT_TRUE(there("小明/小明_2025-03-01_10-00-00.ts"));

  keepFree(100);
  EXPECT_TRUE(r->makeRoom(rootText(), 1500));
  EXPECT_FALSE(there("小明/小明_2025-03-01_10-00-00.ts"));
  EXPECT_TRUE(there("小明/小明_2025-03-02_10-00-00.ts"));  // 3500 free is enough
}

TEST_F(RetentionRunnerTest, AGrowingRecordingWakesItOnlyOnceFreeSpaceIsBelowWhatTheRulesKeep) {
  put("小明/小明_2025-03-01_10-00-00.ts", 3000);
  library_.load();  // 5000 free
  auto r = runner();
  struct Case {
    std::optional<double> keepFreeBytes;  // nullopt: the space rule off
    bool woken;
  };
  for (const Case& c : {Case{4000, false}, Case{5000, false}, Case{5001, true}, Case{std::nullopt, false}}) {
    if (c.keepFreeBytes) {
      keepFree(*c.keepFreeBytes);
    } else {
      std::lock_guard lock(settingsMutex_);
      settings_.keepFreeGb = 0;
    }
    EXPECT_EQ(r->wakeIfShort(rootText()), c.woken) << c.keepFreeBytes.value_or(0);
  }

  // Woken, the thread deletes at once rather than at the end of its hour.
  keepFree(6000);
  r->start();
  ASSERT_TRUE(test::eventually([&] { return r->history().recent().size() == 1; }));
  put("路人/路人_2025-02-28_10-00-00.ts", 1000);  // 7000 free: enough
  EXPECT_FALSE(r->wakeIfShort(rootText()));
  outputs_->held = {put("阿花/阿花_2025-03-02_10-00-00.ts", 2500)};  // the file being written grew past the line
  EXPECT_TRUE(r->wakeIfShort(rootText()));
  ASSERT_TRUE(test::eventually([&] { return !there("路人/路人_2025-02-28_10-00-00.ts"); }));
  r->stop();
  EXPECT_TRUE(there("阿花/阿花_2025-03-02_10-00-00.ts"));
  EXPECT_EQ(r->history().recent().size(), 2u);
}

TEST_F(RetentionRunnerTest, OutlookNamesWhatWouldGoNextAndSkipsTheProtected) {
  put("小明/小明_2025-03-01_10-00-00.ts");
  put("阿花/阿花_2025-03-02_10-00-00.ts");
  put("小明/小明_2025-03-03_10-00-00.ts");
  library_.load();
  ASSERT_FALSE(library_.setKept(rootText(), streamers_, id("小明/小明_2025-03-01_10-00-00.ts"), true));
  {
    std::lock_guard lock(settingsMutex_);
    settings_.keepAll = {"阿花"};
  }
  keepFree(100);  // plenty of room: nothing due
  const RetentionOutlook outlook = runner()->outlook(5);
  EXPECT_TRUE(outlook.on);
  ASSERT_EQ(outlook.next.size(), 1u);
  EXPECT_EQ(outlook.next[0].file.file, "小明/小明_2025-03-03_10-00-00.ts");
  EXPECT_EQ(outlook.next[0].reason, RetentionReason::kNext);
  ASSERT_EQ(outlook.volumes.size(), 1u);
  EXPECT_EQ(outlook.volumes[0].keepFreeBytes, 100);
}

}  // namespace
}  // namespace ombrix::recordings
