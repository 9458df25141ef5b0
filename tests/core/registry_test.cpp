#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/app/app.h"
#include "core/app/registry_helpers.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/storage/storage_json.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    config::setCurrent(config::defaults());
  }
  StorageData onDisk() {
    auto doc = storage_.LoadData();
    EXPECT_TRUE(doc.ok());
    return doc ? doc.value() : StorageData{};
  }
  test::TempDir dir_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

TEST_F(RegistryTest, KuaishouLinkIsAddedWithoutProbesAndNamedByItsLink) {
  auto added = app_.AddStreamer("快来看 https://www.kuaishou.com/profile/3xabcdefghijklmnopq 直播");
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->Platform, "kuaishou");
  EXPECT_EQ(added->URL, "https://www.kuaishou.com/profile/3xabcdefghijklmnopq");
  EXPECT_EQ(added->Name, "https://www.kuaishou.com/profi...");
  EXPECT_EQ(added->Status, "undetected");
  EXPECT_EQ(added->RecordStrategy, "auto");
  EXPECT_EQ(added->RecordMode, "video");
  EXPECT_EQ(added->ID.size(), 14u);
  EXPECT_EQ(onDisk().Streamers, std::vector<Streamer>{added.value()});
}

TEST_F(RegistryTest, ADouyinLinkIsRefusedWhileDouyinLimitsReadsAndOthersAreNot) {
  for (int i = 0; i < 3; ++i) app_.budget().reportBlocked();  // a pause of five minutes
  auto refused = app_.AddStreamer("https://live.douyin.com/7301234567");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "添加失败：抖音暂时限制访问，5 分钟后再试");
  EXPECT_TRUE(onDisk().Streamers.empty());
  EXPECT_TRUE(app_.AddStreamer("https://www.kuaishou.com/u/1").ok());
}

TEST_F(RegistryTest, BlankTextChangesNothing) {
  auto added = app_.AddStreamer(" \t\u3000 ");
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added.value(), Streamer{});
  EXPECT_TRUE(app_.GetStreamers().empty());
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

TEST_F(RegistryTest, DuplicatesAreAllowedAndGetDistinctIds) {
  const std::string link = "https://www.kuaishou.com/u/1";
  auto a = app_.AddStreamer(link);
  auto b = app_.AddStreamer(link);
  auto c = app_.AddStreamer(link);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_NE(a->ID, b->ID);
  EXPECT_NE(b->ID, c->ID);
  EXPECT_NE(a->ID, c->ID);
  EXPECT_EQ(onDisk().Streamers.size(), 3u);
}

TEST_F(RegistryTest, RemoveAndUpdateActOnTheFirstMatchAndSave) {
  auto a = app_.AddStreamer("https://www.kuaishou.com/u/1");
  auto b = app_.AddStreamer("https://www.kuaishou.com/u/2");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(app_.UpdateStreamer(b->ID, "audio"));
  EXPECT_EQ(onDisk().Streamers[1].RecordMode, "audio");
  EXPECT_FALSE(app_.RemoveStreamer(a->ID));
  auto list = onDisk().Streamers;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, b->ID);
}

TEST_F(RegistryTest, ChangesThatCannotBeSavedAreRefusedAndUndone) {
  auto a = app_.AddStreamer("https://www.kuaishou.com/u/1");
  auto b = app_.AddStreamer("https://www.kuaishou.com/u/2");
  auto c = app_.AddStreamer("https://www.kuaishou.com/u/3");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  const std::vector<Streamer> before = app_.GetStreamers();
  test::writeText(storage_.dataFile(), "{\"streamers\": [");

  auto added = app_.AddStreamer("https://www.kuaishou.com/u/4");
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.error().message().find("不会保存"), std::string::npos) << added.error().message();
  auto removed = app_.RemoveStreamer(b->ID);
  ASSERT_TRUE(removed.has_value());
  auto updated = app_.UpdateStreamer(c->ID, "audio");
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(app_.GetStreamers(), before) << "the list in memory differs from what the next start reads";
  EXPECT_EQ(test::readText(storage_.dataFile()), "{\"streamers\": [");
}

// A data file that could not be read at start and was then repaired on disk: whatever
// the change, it is made to the repaired list, which the save keeps.
TEST(RegistryRepairedFile, EachChangeTakesTheRepairedListFirst) {
  log::setEchoToStdout(false);
  config::setCurrent(config::defaults());
  const Streamer a{"20250101000000", "甲", "", "kuaishou", "https://www.kuaishou.com/u/1", "undetected", "auto", "video"};
  const Streamer b{"20250101000001", "乙", "", "kuaishou", "https://www.kuaishou.com/u/2", "undetected", "auto", "video"};
  Streamer bAudio = b;
  bAudio.RecordMode = "audio";
  struct Case {
    const char* what;
    std::function<Status(App&)> change;
    std::vector<Streamer> expected;  // in memory and on disk
  };
  const std::vector<Case> cases = {
      {"remove", [&](App& app) { return app.RemoveStreamer(a.ID); }, {b}},
      {"update", [&](App& app) { return app.UpdateStreamer(b.ID, "audio"); }, {a, bAudio}},
      {"settings", [](App& app) { return app.UpdateSettings(nlohmann::json{{"recordFormat", "mp4"}}); }, {a, b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    Storage storage(dir.file("data/streamers.json"));
    App app(storage);
    test::writeText(storage.dataFile(), "{\"streamers\": [");
    ASSERT_TRUE(app.loadStreamers().has_value());
    StorageData repaired{{a, b}, defaultSettings()};
    repaired.Settings.SliceDuration = 600;
    ASSERT_FALSE(storage.SaveData(repaired));

    ASSERT_FALSE(c.change(app));
    EXPECT_EQ(app.GetStreamers(), c.expected);
    auto onDisk = storage.LoadData();
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(onDisk->Streamers, c.expected);
    EXPECT_EQ(onDisk->Settings.SliceDuration, 600);
  }
}

TEST_F(RegistryTest, UnknownIdsWriteNothing) {
  EXPECT_FALSE(app_.RemoveStreamer("nope"));
  EXPECT_FALSE(app_.UpdateStreamer("nope", "audio"));
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

TEST(RegistryIds, FourteenDigitsAndTheNextFreeSecondWhenTaken) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 21;
  tm.tm_min = 5;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(generateID(when), "20250307210559");
  std::vector<Streamer> existing(2);
  existing[0].ID = "20250307210559";
  existing[1].ID = "20250307210600";
  EXPECT_EQ(generateUniqueID(existing, when), "20250307210601");
}

struct ExtractCase {
  const char* name;
  std::string text;
  std::string want;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.name; }

class RegistryExtract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(RegistryExtract, FindsTheLink) {
  config::setCurrent(config::defaults());
  EXPECT_EQ(extractURL(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryExtract,
    ::testing::Values(
        ExtractCase{"PlainLink", "  https://live.douyin.com/123?x=1  ", "https://live.douyin.com/123?x=1"},
        ExtractCase{"ShortLinkBetweenWords", "复制打开 https://v.douyin.com/iAbC12/ 看直播", "https://v.douyin.com/iAbC12/"},
        ExtractCase{"LinkWithSpaceIsSearched", "https://example.com/a b https://www.douyin.com/user/X",
                    "https://www.douyin.com/user/X"},
        ExtractCase{"EarlierPatternWins", "https://www.douyin.com/user/X https://v.douyin.com/s/",
                    "https://v.douyin.com/s/"},
        ExtractCase{"NothingKnown", "  hello there ", "hello there"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
  const char* name;
  std::string url;
  std::string want;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

class RegistryFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(RegistryFallback, NamesByTheFirstRuleThatApplies) {
  config::setCurrent(config::defaults());
  EXPECT_EQ(fallbackName(GetParam().url).name, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFallback,
    ::testing::Values(
        FallbackCase{"UserIdShort", "https://www.douyin.com/user/MS4w/", "用户_MS4w"},
        FallbackCase{"UserIdCutAt20Bytes", "https://www.douyin.com/user/MS4wLjABAAAA0123456789abc?x=1",
                     "用户_MS4wLjABAAAA01234567..."},
        FallbackCase{"UrlCutAt30Bytes", "https://www.iesdouyin.com/share/user/abc", "https://www.iesdouyin.com/shar..."},
        FallbackCase{"UrlShortKeptWhole", "https://v.douyin.com/x/", "https://v.douyin.com/x/"},
        FallbackCase{"RoomNumber", "https://live.douyin.com/7654321?a=1", "直播间_7654321"},
        FallbackCase{"Unknown", "https://live.douyin.com/abc", "未知主播"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryRefusal, MessageIsTwelveLinesVerbatim) {
  config::setCurrent(config::defaults());
  std::string want =
      "添加失败：短链接已失效\n"
      "\n"
      "原因：\n"
      "• 链接类型：短链接 (https://v.douyin.com/abc/)\n"
      "• 解析到的直播间：https://live.douyin.com/123456\n"
      "• 房间号：123456\n"
      "• 检测结果：无法获取主播昵称（可能主播已下播或链接已失效）\n"
      "\n"
      "解决方法：\n"
      "1. 如果要添加该主播，请在主播开播时重新获取分享链接\n"
      "2. 或者使用主播的用户主页链接（格式：www.douyin.com/user/xxx）\n"
      "3. 用户主页链接可以长期使用，不受开播状态影响";
  EXPECT_EQ(deadShareLinkMessage("短链接", "https://v.douyin.com/abc/", "https://live.douyin.com/123456", "123456"), want);
  std::string noRoom = deadShareLinkMessage("直播间分享链接", "l", "u", "");
  EXPECT_EQ(noRoom.find("房间号"), std::string::npos);
  EXPECT_EQ(std::count(noRoom.begin(), noRoom.end(), '\n'), 10);
}

}  // namespace
}  // namespace ombrix
