// The page's settings are checked before they are stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/app.h"
#include "core/app/settings_check.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// One row of the range table: the settings handed to checkSettings and the whole message it must
// give. The message is compared as a full string, so a change of wording there needs the same
// change here.
struct SettingsCase {
  const char* name;
  nlohmann::json given;
  std::string refusal;  // empty: accepted
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SettingsCase.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SettingsRanges : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRanges, AcceptsOrRefusesWithTheReason) {
  Status problem = checkSettings(GetParam().given);
  // An accepted object yields an empty Status, which becomes an empty string here, so one
  // comparison covers both outcomes.
  EXPECT_EQ(problem ? problem->message() : std::string(), GetParam().refusal);
}

// Also expected by the App test at the end, where the same text must come out of UpdateSettings
// unaltered.
const std::string kInterval = "检测频率必须是 5 到 60 之间的整数（秒）";
const std::string kSlice = "切片时长必须是 0 到 2592000 之间的整数（秒）";
const std::string kLimit = "限制时长必须是 0 到 2592000 之间的整数（秒）";

// A member left out is accepted, but one given as null is refused. Whole numbers count by value:
// 1e3 is 1000 and passes, 7.5 has a fraction and fails, 1e12 is whole but above 2592000. Keys
// match in another case too, so DETECTIONINTERVAL with 1 is held to the same 5 to 60. Members this
// check has no rule for, such as autoStart, pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRanges,
    ::testing::Values(
        SettingsCase{"Nothing", nlohmann::json::object(), ""},
        SettingsCase{"IntervalBounds", {{"detectionInterval", 5}, {"sliceDuration", 0}, {"limitDuration", 2592000}}, ""},
        SettingsCase{"IntervalTop", {{"detectionInterval", 60}}, ""},
        SettingsCase{"IntervalZero", {{"detectionInterval", 0}}, kInterval},
        SettingsCase{"IntervalAbove", {{"detectionInterval", 61}}, kInterval},
        SettingsCase{"IntervalEmpty", {{"detectionInterval", nullptr}}, kInterval},
        SettingsCase{"IntervalText", {{"detectionInterval", "15"}}, kInterval},
        SettingsCase{"IntervalFraction", {{"detectionInterval", 7.5}}, kInterval},
        SettingsCase{"IntervalOtherCase", {{"DETECTIONINTERVAL", 1}}, kInterval},
        SettingsCase{"ExponentIsItsValue", {{"sliceDuration", 1e3}}, ""},
        SettingsCase{"SliceNegative", {{"sliceDuration", -1}}, kSlice},
        SettingsCase{"SliceHuge", {{"sliceDuration", 1e12}}, kSlice},
        SettingsCase{"LimitNegative", {{"limitDuration", -3600}}, kLimit},
        SettingsCase{"LimitEmpty", {{"limitDuration", nullptr}}, kLimit},
        SettingsCase{"QualityUnknown", {{"recordQuality", "4K"}}, "录制质量不是可选的值之一"},
        SettingsCase{"FormatUnknown", {{"recordFormat", "mkv"}}, "录制格式不是可选的值之一"},
        SettingsCase{"StartChoices", {{"startDetection", "never"}}, ""},
        SettingsCase{"StartUnknown", {{"startDetection", "sometimes"}}, "启动时的检测不是可选的值之一"},
        SettingsCase{"StartEmpty", {{"startDetection", nullptr}}, "启动时的检测不是可选的值之一"},
        SettingsCase{"UnknownMembersLeftToTheStore", {{"autoStart", true}, {"streamSource", "flv"}}, ""},
        SettingsCase{"NotAnObject", nlohmann::json::array(), "设置必须是一个对象"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavePath, ACreatableFolderIsCreatedAndLeftEmpty) {
  test::TempDir dir;
  // Neither "new" nor "videos" exists yet, so the check has to create both levels. The folder must
  // then be empty: whatever the check writes to try it out has to be removed again.
  const std::string path = (dir.path() / "new" / "videos").string();
  EXPECT_FALSE(checkSavePath(path));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_TRUE(std::filesystem::is_empty(path));
  EXPECT_FALSE(checkSavePath(""));  // the default folder
}

TEST(SavePath, AFolderThatCannotBeMadeOrWrittenIsRefusedSayingWhy) {
  test::TempDir dir;
  // A regular file in the place of a parent folder makes the creation fail whatever the user's
  // permissions are.
  test::writeText(dir.path() / "a-file", "x");
  const std::string underFile = (dir.path() / "a-file" / "videos").string();
  Status refused = checkSavePath(underFile);
  ASSERT_TRUE(refused);
  // rfind with position 0 can match only at the start, which makes it a prefix test. The system's
  // own reason follows the prefix and is left open.
  EXPECT_EQ(refused->message().rfind("保存路径无法使用：" + underFile + "（无法创建该文件夹：", 0), 0u)
      << refused->message();
  EXPECT_NE(refused->message().find("请填写一个已存在或可以创建、并且可以写入的文件夹"), std::string::npos);

  // A folder cannot be made under /proc even by root, so this holds in a container too.
  Status proc = checkSavePath("/proc/ombrix-videos");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->message().rfind("保存路径无法使用：/proc/ombrix-videos（", 0), 0u) << proc->message();
  // /proc exists already, so creating it is no obstacle and the refusal has to come from the
  // attempt to write.
  Status procItself = checkSavePath("/proc");
  ASSERT_TRUE(procItself);
  EXPECT_NE(procItself->message().find("无法在其中写入文件"), std::string::npos) << procItself->message();
}

TEST(SavePath, TheAppStoresNothingWhenAMemberIsRefused) {
  log::setEchoToStdout(false);
  config::setCurrent(config::defaults());
  test::TempDir dir;
  Storage storage(dir.file("data/streamers.json"));
  App app(storage);
  const std::string good = (dir.path() / "rec").string();
  // An empty Status means stored. This gives the values that the two refused updates below must
  // leave in place.
  ASSERT_FALSE(app.UpdateSettings(nlohmann::json{{"savePath", good}, {"detectionInterval", 20}}));
  // Each refused update pairs one good member with one bad: first the path is bad and 30 is fine,
  // then the path is fine and 0 is bad. Storing members one by one would let the good one through
  // in at least one of them.
  Status refused = app.UpdateSettings(nlohmann::json{{"savePath", "/proc/x"}, {"detectionInterval", 30}});
  ASSERT_TRUE(refused);
  refused = app.UpdateSettings(nlohmann::json{{"savePath", good}, {"detectionInterval", 0}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), kInterval);
  EXPECT_EQ(app.GetSettings().SavePath, good);
  // Still 20, neither the 30 that came with a bad path nor the refused 0.
  EXPECT_EQ(app.GetSettings().DetectionInterval, 20);
}

}  // namespace
}  // namespace ombrix
