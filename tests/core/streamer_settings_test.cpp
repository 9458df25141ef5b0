// One streamer's own recording settings: in the data file, over the global ones in
// ffmpeg's arguments, and set through the bridge.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/media/ffmpeg_args.h"
#include "core/storage/storage_json.h"
#include "core/storage/streamer_settings.h"
#include "frontends/bridge/method_table.h"
#include "support/event_capture.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

// Sets the first eight members by position and leaves the streamer's own recording settings empty,
// which the tests below take as the starting point. The id also goes into the name and the
// address, so streamers with different ids differ there too.
Streamer plainStreamer(const std::string& id) {
  return {id, "主播" + id, "", "douyin", "https://live.douyin.com/" + id, "undetected", "auto", "video"};
}

// ---- the data file ----------------------------------------------------------------------

TEST(StreamerSettingsFile, OwnValuesRoundTripAndAreWrittenOnlyWhenSet) {
  // Three streamers cover the range: one with every setting of its own, one with only a format,
  // one with none.
  StorageData doc;
  doc.Settings = defaultSettings();
  Streamer all = plainStreamer("20250101000001");
  all.RecordQuality = "原画";
  all.RecordFormat = "flv";
  all.SliceDuration = 0;  // its own "no slices", not "the global value"
  Streamer formatOnly = plainStreamer("20250101000002");
  formatOnly.RecordFormat = "mp4";
  doc.Streamers = {all, formatOnly, plainStreamer("20250101000003")};

  const std::string text = serializeStorageData(doc);
  auto back = parseStorageData(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back.value(), doc);
  // After the members older versions know, and only where set.
  EXPECT_NE(text.find("\"recordMode\": \"video\",\n      \"recordQuality\": \"原画\",\n"
                      "      \"recordFormat\": \"flv\",\n      \"sliceDuration\": 0\n    }"),
            std::string::npos)
      << text;
  // Cuts out the third record, from its id to the next closing brace. That works because a
  // streamer record holds no nested object. Searching the whole text would find the members of the
  // two records before it.
  const auto third = text.find("\"id\": \"20250101000003\"");
  ASSERT_NE(third, std::string::npos);
  const std::string thirdRecord = text.substr(third, text.find('}', third) - third);
  EXPECT_EQ(thirdRecord.find("recordQuality"), std::string::npos) << thirdRecord;
  EXPECT_EQ(thirdRecord.find("recordFormat"), std::string::npos) << thirdRecord;
  EXPECT_EQ(thirdRecord.find("sliceDuration"), std::string::npos) << thirdRecord;
}

TEST(StreamerSettingsFile, AnOlderFileReadsAsGlobalValuesAndIsWrittenBackUnchanged) {
  // As older versions wrote it: no streamer has settings of its own.
  const std::string older = test::readText(std::string(OMBRIX_FIXTURES_DIR) + "/storage/golden.json");
  ASSERT_FALSE(older.empty());
  auto doc = parseStorageData(older);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  ASSERT_EQ(doc->Streamers.size(), 2u);
  for (const Streamer& s : doc->Streamers) {
    EXPECT_FALSE(s.RecordQuality || s.RecordFormat || s.SliceDuration) << s.ID;
    EXPECT_FALSE(hasOwnRecordingSettings(s));
    // With nothing of its own, a streamer gets settings equal to the global ones in every member
    // that is compared.
    EXPECT_EQ(recordingSettingsFor(doc->Settings, s), doc->Settings);
  }
  // The text is compared byte for byte, so an empty setting written as null would be noticed here.
  EXPECT_EQ(serializeStorageData(doc.value()), older);
}

TEST(StreamerSettingsFile, NullIsTheGlobalValueAndAWrongTypeFailsTheRead) {
  // Null must read like a member left out: all three are given here, and the streamer still counts
  // as having no settings of its own.
  const std::string nulls = R"({"streamers": [{"id": "1", "recordQuality": null, "recordFormat": null,
                                                "sliceDuration": null}]})";
  auto doc = parseStorageData(nulls);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_FALSE(hasOwnRecordingSettings(doc->Streamers.at(0)));
  // As for every member: a value of the wrong type makes the file unreadable rather
  // than silently another setting.
  EXPECT_FALSE(parseStorageData(R"({"streamers": [{"id": "1", "sliceDuration": "600"}]})").ok());
  EXPECT_FALSE(parseStorageData(R"({"streamers": [{"id": "1", "recordFormat": 3}]})").ok());
}

// ---- over the global settings, as ffmpeg receives them -----------------------------------

struct OverCase {
  // The global values, the streamer's own over them, and what must come of the two. An empty own
  // value means that the global one applies.
  const char* name;
  std::int64_t globalSlice;
  const char* globalFormat;
  std::optional<std::string> ownQuality;
  std::optional<std::string> ownFormat;
  std::optional<std::int64_t> ownSlice;
  const char* quality;              // the quality the stream choice is given
  std::vector<std::string> output;  // ffmpeg's arguments after the common 34
};
void PrintTo(const OverCase& c, std::ostream* out) { *out << c.name; }

class StreamerSettingsOverGlobal : public ::testing::TestWithParam<OverCase> {};

TEST_P(StreamerSettingsOverGlobal, GiveFfmpegsArguments) {
  const OverCase& c = GetParam();
  AppSettings global = defaultSettings();
  global.SliceDuration = c.globalSlice;
  global.RecordFormat = c.globalFormat;
  Streamer s = plainStreamer("1");
  s.RecordQuality = c.ownQuality;
  s.RecordFormat = c.ownFormat;
  s.SliceDuration = c.ownSlice;

  // Runs the two steps in sequence: the settings are merged first, then the merged slice length
  // and format are turned into arguments. A wrong merge therefore shows up as wrong ffmpeg
  // arguments.
  const AppSettings used = recordingSettingsFor(global, s);
  const std::vector<std::string> args = ffmpegArguments("http://127.0.0.1/live.m3u8", "OUT", used.SliceDuration,
                                                        used.RecordFormat);
  // Guards the iterator below, which would otherwise point past the end. An argument added to or
  // taken from the common part shifts the cut, and the number 34 has to follow it.
  ASSERT_GT(args.size(), 34u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 34, args.end()), c.output);
  // Quality is checked on the merged settings because it is not passed to ffmpegArguments.
  EXPECT_EQ(used.RecordQuality, c.quality);
  // Nothing else of the global settings changes.
  EXPECT_EQ(used.SavePath, global.SavePath);
  EXPECT_EQ(used.LimitDuration, global.LimitDuration);
}

// The expected output for a slice length of 0: one MPEG-TS file with audio and video copied and no
// segment options.
const std::vector<std::string> kSingleFile = {"-map", "0", "-c:v", "copy", "-c:a", "copy", "-f", "mpegts", "OUT"};
// The expected output for slices: the segment muxer with the given length and format, video copied
// and audio encoded as AAC. The length is a text because it is an argument.
std::vector<std::string> segments(const char* seconds, const char* format) {
  return {"-c:v", "copy", "-c:a", "aac", "-map", "0", "-f", "segment", "-segment_time", seconds,
          "-segment_format", format, "-reset_timestamps", "1", "OUT"};
}

// What counts is whether an own value is present, not whether it is zero: a global 3600 with an
// own 0 gives the single file, and a global 0 with an own 600 gives slices of 600 seconds. Values
// out of range are ignored when merging, not reported: 2592001 is one above the limit and "FLV" is
// not "flv", so 3600 and "ts" remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamerSettingsOverGlobal,
    ::testing::Values(
        OverCase{"NoneOfItsOwn", 3600, "ts", {}, {}, {}, "超清", segments("3600", "ts")},
        OverCase{"ItsFormat", 3600, "mp4", {}, "flv", {}, "超清", segments("3600", "flv")},
        OverCase{"ItsSlicesOverASingleFile", 0, "mp4", {}, {}, 600, "超清", segments("600", "mp4")},
        OverCase{"ItsSingleFileOverSlices", 3600, "ts", {}, {}, 0, "超清", kSingleFile},
        OverCase{"AllItsOwn", 0, "mp4", "原画", "ts", 5, "原画", segments("5", "ts")},
        OverCase{"ItsQualityAlone", 3600, "ts", "标清", {}, {}, "标清", segments("3600", "ts")},
        // Edited by hand into the file: a format that could name another file, a
        // quality not offered, a negative slice. The global values stand.
        OverCase{"ValuesNotOfferedArePassedOver", 3600, "ts", "4K", "../../x", -1, "超清", segments("3600", "ts")},
        OverCase{"FormatsAreExact", 3600, "ts", {}, "FLV", 2592001, "超清", segments("3600", "ts")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- through the bridge -----------------------------------------------------------------

class StreamerSettingsBridge : public ::testing::Test {
 protected:
  // The two streamers are saved first and then loaded into the app, so file and memory agree when
  // a test starts. The event capture is attached last, which keeps the setup out of the events the
  // tests count. EXPECT is used because GoogleTest's ASSERT macros do not compile in a
  // constructor.
  StreamerSettingsBridge() {
    log::setEchoToStdout(false);
    config::setCurrent(config::defaults());
    StorageData doc{{plainStreamer("20250101000001"), plainStreamer("20250101000002")}, defaultSettings()};
    EXPECT_FALSE(storage_.SaveData(doc));
    EXPECT_FALSE(app_.loadStreamers());
    app_.ctx.store(shell_);
  }

  // Calls the method by its name with an array of arguments, so the argument checks of the bridge
  // are tested along with the change itself.
  BridgeAnswer set(const json& args) { return callBridge(app_, "UpdateStreamerSettings", args); }
  // Reads the data file again on every call, so it shows what was really stored and not what the
  // app holds in memory. The index is the place in the list: 0 is the streamer ending in 1, and 1
  // the one ending in 2.
  Streamer onDisk(std::size_t i) {
    auto doc = storage_.LoadData();
    EXPECT_TRUE(doc.ok());
    // A function that returns a value cannot use ASSERT, so a failed read is recorded above and an
    // empty streamer is returned instead of touching a missing document.
    return doc ? doc->Streamers.at(i) : Streamer{};
  }

  // The order of these members matters: the store needs the folder's path and the app needs the
  // store, and members are constructed in the order they are declared. Destruction runs the other
  // way, so the folder goes after both.
  test::TempDir dir_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
  std::shared_ptr<test::EventCapture> shell_ = std::make_shared<test::EventCapture>();
};

TEST_F(StreamerSettingsBridge, BadValuesAreRefusedWithWhatIsAllowedAndNothingChanges) {
  struct Case {
    const char* what;
    json args;
    const char* message;
  };
  // The bridge refuses what the merge of settings would pass over: "4K", "FLV", -1 and 2592001
  // each get a message naming the allowed values. An empty text is refused as well, since null is
  // the way to return to the global setting. Missing settings get the same answer as settings that
  // are not an object.
  const std::vector<Case> cases = {
      {"format", json::array({"20250101000001", {{"recordFormat", "mkv"}}}),
       "录制格式必须是 ts、mp4、flv 之一，或 null（使用全局设置）"},
      {"format in capitals", json::array({"20250101000001", {{"recordFormat", "FLV"}}}),
       "录制格式必须是 ts、mp4、flv 之一，或 null（使用全局设置）"},
      {"quality", json::array({"20250101000001", {{"recordQuality", "4K"}}}),
       "录制质量必须是 原画、蓝光、超清、高清、标清 之一，或 null（使用全局设置）"},
      {"slice too long", json::array({"20250101000001", {{"sliceDuration", 2592001}}}),
       "切片时长必须是 0 到 2592000 之间的整数（秒），或 null（使用全局设置）"},
      {"slice negative", json::array({"20250101000001", {{"sliceDuration", -1}}}),
       "切片时长必须是 0 到 2592000 之间的整数（秒），或 null（使用全局设置）"},
      {"slice with a fraction", json::array({"20250101000001", {{"sliceDuration", 1.5}}}),
       "切片时长必须是 0 到 2592000 之间的整数（秒），或 null（使用全局设置）"},
      {"slice as text", json::array({"20250101000001", {{"sliceDuration", "600"}}}),
       "切片时长必须是 0 到 2592000 之间的整数（秒），或 null（使用全局设置）"},
      // One bad member refuses the good ones beside it.
      {"a good one beside a bad one", json::array({"20250101000001", {{"recordQuality", "原画"}, {"recordFormat", ""}}}),
       "录制格式必须是 ts、mp4、flv 之一，或 null（使用全局设置）"},
      {"unknown member", json::array({"20250101000001", {{"segmentMinutes", 10}}}),
       "未知的录制设置项「segmentMinutes」：可以设置的是 recordQuality、recordFormat 和 sliceDuration"},
      {"not an object", json::array({"20250101000001", "flv"}),
       "主播的录制设置必须是一个对象，例如 {\"recordFormat\": \"flv\"}"},
      {"no settings", json::array({"20250101000001"}), "主播的录制设置必须是一个对象，例如 {\"recordFormat\": \"flv\"}"},
      {"unknown streamer", json::array({"19990101000000", {{"recordFormat", "flv"}}}), "主播不在列表中"},
  };
  // Taken once for all rows. They share one app and nothing is reset between them, so a row that
  // changed something would still show after the loop.
  const std::string before = test::readText(storage_.dataFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BridgeAnswer answer = set(c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.message);
  }
  EXPECT_EQ(test::readText(storage_.dataFile()), before);
  // Nothing may be announced either: a page that received the list would take it for a change.
  EXPECT_TRUE(shell_->payloads("streamers:changed").empty());
  for (const Streamer& s : app_.GetStreamers()) EXPECT_FALSE(hasOwnRecordingSettings(s)) << s.ID;
}

TEST_F(StreamerSettingsBridge, ValuesAreStoredAnnouncedAndGivenBackToTheGlobalOnesWithNull) {
  // Sets two of the three members on the second streamer; quality is left out and must stay empty
  // on disk.
  BridgeAnswer answer = set(json::array({"20250101000002", {{"recordFormat", "flv"}, {"sliceDuration", 600}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(onDisk(1).RecordFormat, "flv");
  EXPECT_EQ(onDisk(1).SliceDuration, 600);
  EXPECT_EQ(onDisk(1).RecordQuality, std::nullopt);
  EXPECT_FALSE(hasOwnRecordingSettings(onDisk(0)));  // the others keep the global values
  // Every open page hears of it with the list.
  auto changed = shell_->payloads("streamers:changed");
  // One successful change sends one event, carrying the whole list.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["streamers"][1]["recordFormat"], "flv");
  EXPECT_EQ(changed[0]["streamers"][1]["sliceDuration"], 600);
  // Empty settings are left out of the event, not sent as null, just as in the data file.
  EXPECT_FALSE(changed[0]["streamers"][1].contains("recordQuality"));
  EXPECT_FALSE(changed[0]["streamers"][0].contains("recordFormat"));
  // And a page loaded later reads it.
  BridgeAnswer list = callBridge(app_, "GetStreamers", json::array());
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.result[1]["recordFormat"], "flv");

  // Members left out keep their values; null gives one back to the global setting.
  answer = set(json::array({"20250101000002", {{"recordQuality", "蓝光"}, {"recordFormat", nullptr}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(onDisk(1).RecordQuality, "蓝光");
  EXPECT_EQ(onDisk(1).RecordFormat, std::nullopt);
  EXPECT_EQ(onDisk(1).SliceDuration, 600);
  // Clears the two that are left, so the streamer is back to none of its own, both on disk and in
  // memory.
  answer = set(json::array({"20250101000002", {{"recordQuality", nullptr}, {"sliceDuration", nullptr}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_FALSE(hasOwnRecordingSettings(onDisk(1)));
  EXPECT_FALSE(hasOwnRecordingSettings(app_.GetStreamers()[1]));
  // Three successful calls, three events: clearing a value is announced like setting one.
  EXPECT_EQ(shell_->payloads("streamers:changed").size(), 3u);
}

TEST_F(StreamerSettingsBridge, AChangeThatCannotBeSavedIsUndone) {
  const std::vector<Streamer> before = app_.GetStreamers();
  // A cut-off document in place of the data file makes the save fail while the app still holds its
  // good list in memory.
  test::writeText(storage_.dataFile(), "{\"streamers\": [");
  BridgeAnswer answer = set(json::array({"20250101000001", {{"recordFormat", "flv"}}}));
  EXPECT_FALSE(answer.ok);
  // The in-memory list must match the state before the call, or the page would show a format that
  // is not on disk.
  EXPECT_EQ(app_.GetStreamers(), before);
  // The unreadable file is left exactly as it was found and is not replaced by the app's own list.
  EXPECT_EQ(test::readText(storage_.dataFile()), "{\"streamers\": [");
}

}  // namespace
}  // namespace ombrix
