// Retention through the bridge: the star of a recording, what the rules would delete
// next, and the [storage] settings the settings tab edits.
#include <gtest/gtest.h>

#include <filesystem>

#include "detector_test_support.h"
#include "frontends/bridge/method_table.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::DetectorHarness;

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
  EXPECT_TRUE(stars()["小明/小明_2025-03-01_10-00-00.ts"]);
  EXPECT_FALSE(stars()["小明/小明_2025-03-02_10-00-00.ts"]);
  const json stored = json::parse(test::readText(h_.work().path() / "data/recordings.json"));
  ASSERT_EQ(stored["kept"].size(), 1u);
  EXPECT_EQ(stored["kept"][0]["file"], "小明/小明_2025-03-01_10-00-00.ts");

  // What would go next passes over the star.
  const json retention = call("GetRetention", json::array()).result;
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
  EXPECT_TRUE(shown["defaultKeepFreeGb"].is_number());
  EXPECT_EQ(call("GetRetention", json::array()).result["keepDays"], 7);

  // Back to the default: the key goes; a bad value changes nothing.
  ASSERT_TRUE(call("UpdateStorageSettings", json::array({{{"keepFreeGb", nullptr}}})).ok);
  EXPECT_TRUE(call("GetStorageSettings", json::array()).result["keepFreeGb"].is_null());
  const std::string before = test::readText(ini);
  EXPECT_EQ(before.find("keep_free_gb"), std::string::npos);
  EXPECT_FALSE(call("UpdateStorageSettings", json::array({{{"keepDays", -1}}})).ok);
  EXPECT_FALSE(call("UpdateStorageSettings", json::array({{{"keepAll", {"a, b"}}}})).ok);
  EXPECT_EQ(test::readText(ini), before);
}

}  // namespace
}  // namespace ombrix
