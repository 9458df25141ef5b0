// Retention through the bridge: the star of a recording, what the rules would delete
// next, and the [storage] settings the settings tab edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "detector_test_support.h"
#include "frontends/bridge/method_table.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using test::DetectorHarness;

// Drives the app through bridge calls by method name with JSON arguments, then checks both the
// answers and the files those calls leave on disk. The first two tests share the fixture:
// recordings are put as plain files, listed to learn their ids, then starred, or the settings are
// changed. The last test builds its own harness, because it needs a fake ffmpeg and a running
// retention thread beside a recording. The current config is shared by the whole process, so the
// defaults are put back after each test here.
class RetentionApp : public ::testing::Test {
 protected:
  void SetUp() override { h_.settings(0, "ts"); }
  void TearDown() override { config::setCurrent(config::defaults()); }

  void put(const std::string& relative) {
    test::writeText(h_.saveRoot().path() / platform::utf8Path(relative), std::string(100, 'x'));
  }
  BridgeAnswer call(const char* method, json args) { return callBridge(h_.app(), method, args); }
  // The listed recordings by file: whether each is kept.
  std::map<std::string, bool> stars() {
    std::map<std::string, bool> out;
    const BridgeAnswer listed = call("GetRecordingFiles", json::array({0, 100}));
    for (const auto& item : listed.result["items"]) {
      out[item["file"]] = item["kept"];
    }
    return out;
  }
  // Looks the id up by file in a fresh listing. An unlisted file gives an empty string, so check
  // the result before passing it on.
  std::string idOf(const std::string& file) {
    const BridgeAnswer listed = call("GetRecordingFiles", json::array({0, 100}));
    for (const auto& item : listed.result["items"]) {
      if (item["file"] == file) return item["id"];
    }
    return {};
  }

  DetectorHarness h_{{}};
};

TEST_F(RetentionApp, TheStarRoundTripsThroughTheBridgeAndIsStored) {
  put("小明/小明_2025-03-01_10-00-00.ts");
  put("小明/小明_2025-03-02_10-00-00.ts");
  const std::string first = idOf("小明/小明_2025-03-01_10-00-00.ts");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(stars(), (std::map<std::string, bool>{{"小明/小明_2025-03-01_10-00-00.ts", false},
                                                  {"小明/小明_2025-03-02_10-00-00.ts", false}}));

  BridgeAnswer set = call("SetRecordingKept", json::array({first, true}));
  ASSERT_TRUE(set.ok) << set.error;
  // Indexing the returned map gives false for an absent file too; the full comparison above is
  // what proves both files are listed.
  EXPECT_TRUE(stars()["小明/小明_2025-03-01_10-00-00.ts"]);
  EXPECT_FALSE(stars()["小明/小明_2025-03-02_10-00-00.ts"]);
  // Read from disk, so a star held only in memory would not pass.
  const json stored = json::parse(test::readText(h_.work().path() / "data/recordings.json"));
  ASSERT_EQ(stored["kept"].size(), 1u);
  EXPECT_EQ(stored["kept"][0]["file"], "小明/小明_2025-03-01_10-00-00.ts");

  // What would go next passes over the star.
  const json retention = call("GetRetention", json::array()).result;
  // Without this an empty list would skip the loop and prove nothing. The second, unstarred
  // recording has to be in it.
  ASSERT_FALSE(retention["next"].empty());
  for (const auto& next : retention["next"]) EXPECT_NE(next["id"], first);

  EXPECT_FALSE(call("SetRecordingKept", json::array({first, "yes"})).ok);
  BridgeAnswer unknown = call("SetRecordingKept", json::array({"0000000000000000", true}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("录制文件不存在"), std::string::npos);

  ASSERT_TRUE(call("SetRecordingKept", json::array({first, false})).ok);
  EXPECT_FALSE(stars()["小明/小明_2025-03-01_10-00-00.ts"]);
}

TEST_F(RetentionApp, StorageSettingsAreWrittenToConfigIniAndApplyAtOnce) {
  const fs::path ini = h_.work().path() / "config.ini";
  // The [log] section has a keep_days of its own: the update must add one under [storage] and
  // leave this one at 3.
  test::writeText(ini, "douyin_cookie =\n; mine\n[log]\nkeep_days = 3\n");
  BridgeAnswer saved = call("UpdateStorageSettings",
                            json::array({{{"keepFreeGb", 2.5}, {"keepDays", 7}, {"keepAll", {"小明", "20250101000000"}}}}));
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(test::readText(ini), "douyin_cookie =\n; mine\n[log]\nkeep_days = 3\n\n[storage]\nkeep_free_gb = 2.5\n"
                                 "keep_days = 7\nkeep_all = 小明, 20250101000000\n");
  const json shown = call("GetStorageSettings", json::array()).result;
  EXPECT_EQ(shown["keepFreeGb"], 2.5);
  EXPECT_EQ(shown["keepDays"], 7);
  EXPECT_EQ(shown["keepAll"], nlohmann::ordered_json({"小明", "20250101000000"}));
  // The default depends on the size of the disk, so only its type can be checked.
  EXPECT_TRUE(shown["defaultKeepFreeGb"].is_number());
  EXPECT_EQ(call("GetRetention", json::array()).result["keepDays"], 7);

  // Back to the default: the key goes; a bad value changes nothing.
  ASSERT_TRUE(call("UpdateStorageSettings", json::array({{{"keepFreeGb", nullptr}}})).ok);
  EXPECT_TRUE(call("GetStorageSettings", json::array()).result["keepFreeGb"].is_null());
  // Taken after the key was removed, so the last comparison shows that neither refused call wrote
  // to the file.
  const std::string before = test::readText(ini);
  EXPECT_EQ(before.find("keep_free_gb"), std::string::npos);
  EXPECT_FALSE(call("UpdateStorageSettings", json::array({{{"keepDays", -1}}})).ok);
  // The list is stored joined by commas, so one entry with a comma inside could not be told from
  // two.
  EXPECT_FALSE(call("UpdateStorageSettings", json::array({{{"keepAll", {"a, b"}}}})).ok);
  EXPECT_EQ(test::readText(ini), before);
}

// A long recording fills the disk between two runs of the hour: the recording's own
// supervision wakes retention as soon as the volume is below what the rules keep.
TEST(RetentionWhileRecording, ASupervisionTickBelowTheLineDeletesTheOldestButNotTheFileBeingWritten) {
  DetectorHarness h({.fakeFfmpeg = true});
  test::ScopedEnv argsFile("OMBRIX_FAKE_FFMPEG_ARGS", h.work().file("args.bin"));
  test::ScopedEnv delay("OMBRIX_FAKE_FFMPEG_DELAY_MS", "60000");
  h.settings(0, "ts");
  config::Config c = config::defaults();
  c.storage.keepFreeGb = 1e9;  // more than any disk: always below the line
  config::setCurrent(c);
  // A destructor restores the defaults even when a failed ASSERT leaves the test early.
  struct Reset {
    ~Reset() { config::setCurrent(config::defaults()); }
  } reset;
  DetectorTimings t;
  t.supervision = 100ms;
  h.detector().setTimings(t);

  // The run at start, with nothing to delete, says so; the next is an hour away.
  h.app().retention().start();
  // Waiting for the first run to finish matters: a deletion seen later can then not be its work.
  ASSERT_TRUE(test::eventually([&] { return h.log().count("⚠️ 自动清理后可用空间仍不足") == 1; }));

  utils::CancelToken worker;
  auto run = std::async(std::launch::async, [&] {
    h.detector().doRecord(worker, test::liveStream("主播", "https://pull.example.test/s.m3u8"),
                          test::streamerRecord("20250101000009", "主播", "https://live.douyin.com/9"));
  });
  ASSERT_TRUE(test::eventually([&] { return fs::exists(h.work().path() / "args.bin"); }));
  const std::string args = test::readText(h.work().path() / "args.bin");
  // Each argument ends in a NUL, and the output path is the last one. For "-i\0u\0o.ts\0", 10
  // bytes, the search starts at index 8, skipping the final NUL, and finds the one at 4; the text
  // from 5 is "o.ts\0", and the next line drops its NUL.
  const std::string output = args.substr(args.rfind('\0', args.size() - 2) + 1, std::string::npos);
  const fs::path written = platform::utf8Path(output.substr(0, output.size() - 1));
  test::writeText(written, std::string(1000, 'x'));
  const fs::path old = h.saveRoot().path() / platform::utf8Path("小明/小明_2025-03-01_10-00-00.ts");
  // Written after the recording's own file, so the run that deletes this one finds both and has to
  // choose.
  test::writeText(old, std::string(1000, 'x'));

  ASSERT_TRUE(test::eventually([&] { return !fs::exists(old); }));
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);  // while the recording runs
  EXPECT_TRUE(fs::exists(written));
  EXPECT_EQ(h.log().count("🗑️ 已删除录制文件: " + platform::utf8String(old)), 1);
  // Cancel comes before get(), which would otherwise wait for the recording to end by itself.
  // Retention stops last, once the recording that wakes it is over.
  worker.cancel();
  run.get();
  h.app().retention().stop();
}

}  // namespace
}  // namespace ombrix
