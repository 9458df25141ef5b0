/*
 * Checks how a pasted text becomes a streamer in the list, and how changes to that list reach the
 * data file. The fixture joins an App to a Storage in a temp folder: a test makes its change
 * through the App, then loads the file through the Storage to see what was really saved. The
 * helpers for links, names, ids and messages are also called directly, several of them with tables
 * of cases. The config is shared by the process, so the fixture and the parameterised tests reset
 * it to the defaults first. Short links are answered by a fake Douyin.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/app/app.h"
#include "core/app/registry_helpers.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/storage/storage_json.h"
#include "support/fake_douyin.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// app_ is built from storage_, and storage_ from a path in dir_, so the members have to stay in
// this order. Destruction runs the other way, which keeps the folder object alive until the other
// two are gone.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    config::setCurrent(config::defaults());
  }
  // A load error is recorded as a test failure and gives empty data, so the calling test carries
  // on and reports its own mismatches too.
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
  // The link stands between other words, and only the link may end up in the URL.
  auto added = app_.AddStreamer("快来看 https://www.kuaishou.com/profile/3xabcdefghijklmnopq 直播");
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->Platform, "kuaishou");
  EXPECT_EQ(added->URL, "https://www.kuaishou.com/profile/3xabcdefghijklmnopq");
  // With no nickname asked for, the name is the first 30 bytes of the link, up to "/profi",
  // followed by three dots.
  EXPECT_EQ(added->Name, "https://www.kuaishou.com/profi...");
  EXPECT_EQ(added->Status, "undetected");
  EXPECT_EQ(added->RecordStrategy, "auto");
  EXPECT_EQ(added->RecordMode, "video");
  // The id is a local timestamp: four digits for the year and two each for month, day, hour,
  // minute and second.
  EXPECT_EQ(added->ID.size(), 14u);
  // Compares whole records, so a field that was returned but not saved would show here.
  EXPECT_EQ(onDisk().Streamers, std::vector<Streamer>{added.value()});
}

TEST_F(RegistryTest, ADouyinLinkIsRefusedWhileDouyinLimitsReadsAndOthersAreNot) {
  // The pause set off here is what the five minutes in the message below refer to.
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
  // Blank input is no error: the call succeeds with an empty Streamer, and the caller has to tell
  // that apart from a real addition.
  EXPECT_EQ(added.value(), Streamer{});
  EXPECT_TRUE(app_.GetStreamers().empty());
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

TEST_F(RegistryTest, DistinctLinksGetDistinctIdsAndTheSameLinkIsRefused) {
  // The three calls will normally fall within the same second, and ids are made from the second,
  // so equal ids would be likely if taken ones were not skipped.
  auto a = app_.AddStreamer("https://www.kuaishou.com/u/1");
  auto b = app_.AddStreamer("https://www.kuaishou.com/u/2");
  auto c = app_.AddStreamer("https://www.kuaishou.com/u/3");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_NE(a->ID, b->ID);
  EXPECT_NE(b->ID, c->ID);
  EXPECT_NE(a->ID, c->ID);
  // The query and the words around the link differ from what was added, yet it is the same
  // streamer. The message shows the stored name and the link without its query.
  auto again = app_.AddStreamer("看看 https://www.kuaishou.com/u/2?from=share 这个");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "添加失败：该主播已在列表中（" + b->Name + "，https://www.kuaishou.com/u/2）");
  EXPECT_EQ(onDisk().Streamers.size(), 3u);
}

// Each of these names a streamer already in the list; none is asked of Douyin.
TEST_F(RegistryTest, DouyinDuplicatesAreRefusedByTheirCanonicalLinkNamingTheCard) {
  {
    // The list is filled in memory under the App's mutex, without a save, so the absence of a data
    // file at the end proves that the refusals wrote nothing. The block lets go of the lock before
    // AddStreamer is called.
    std::unique_lock lock(app_.mutex);
    app_.streamers = {{"1", "夜读", "", "douyin", "https://live.douyin.com/7300000001", "offline", "auto", "video"},
                      {"2", "晨跑", "", "douyin", "https://www.douyin.com/user/MS4wLjABAAAAx?from=share", "offline",
                       "auto", "video"}};
  }
  // The same room as plain link, with a slash and query, inside a share text, and with scheme and
  // host in capitals.
  for (const std::string text : {"https://live.douyin.com/7300000001", "https://live.douyin.com/7300000001/?a=b",
                                  "复制打开抖音，看看【夜读】的直播 https://live.douyin.com/7300000001 快来",
                                  "HTTP://LIVE.DOUYIN.COM/7300000001"}) {
    auto refused = app_.AddStreamer(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error().message(), "添加失败：该主播已在列表中（夜读，https://live.douyin.com/7300000001）");
  }
  // Here the stored link carries ?from=share and the pasted ones do not, so both sides have to be
  // reduced to the canonical form before they are compared. The iesdouyin share page counts as the
  // same user page.
  for (const std::string text : {"https://www.douyin.com/user/MS4wLjABAAAAx", "https://www.douyin.com/user/MS4wLjABAAAAx/",
                                  "https://www.iesdouyin.com/share/user/MS4wLjABAAAAx?u_code=1"}) {
    auto refused = app_.AddStreamer(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_NE(refused.error().message().find("该主播已在列表中（晨跑，"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

struct MalformedCase {
  const char* name;
  std::string link;
  bool refused;
};
// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as the struct.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class RegistryMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RegistryMalformed, RefusesLinksWithoutARoomOrUserId) {
  config::setCurrent(config::defaults());
  auto message = malformedLinkMessage(GetParam().link);
  // The helper returns a message only for a refused link. Printing it on failure shows the reason
  // given for a link that should have passed.
  EXPECT_EQ(message.has_value(), GetParam().refused) << message.value_or("");
}

// A room id must be digits, while a user id may also hold letters, "-", "_" and "."; the percent
// signs of %3Cscript%3E are refused. Only room and user links are judged: a video page or a short
// link passes, because it is not of a form that must carry such an id.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryMalformed,
    ::testing::Values(MalformedCase{"RoomNumber", "https://live.douyin.com/7300000001?x=1", false},
                      MalformedCase{"RoomNumberSlash", "https://live.douyin.com/7300000001/", false},
                      MalformedCase{"RoomLetters", "https://live.douyin.com/abc", true},
                      MalformedCase{"RoomMissing", "https://live.douyin.com/", true},
                      MalformedCase{"RoomHostOnly", "https://live.douyin.com", true},
                      MalformedCase{"UserId", "https://www.douyin.com/user/MS4wLjABAAAA-x_y.z?from=share", false},
                      MalformedCase{"UserMissing", "https://www.douyin.com/user/", true},
                      MalformedCase{"UserBare", "https://www.douyin.com/user", true},
                      MalformedCase{"UserOddCharacters", "https://www.douyin.com/user/%3Cscript%3E", true},
                      MalformedCase{"SharedUserMissing", "https://www.iesdouyin.com/share/user/", true},
                      MalformedCase{"OtherPathOfTheMainSite", "https://www.douyin.com/video/123", false},
                      MalformedCase{"ShortLink", "https://v.douyin.com/iAbC12/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MalformedLinksAreRefusedWithTheReason) {
  // The message quotes the link as well as the expected form, so that the user can see what was
  // wrong.
  auto room = app_.AddStreamer("https://live.douyin.com/abc");
  ASSERT_FALSE(room.ok());
  EXPECT_EQ(room.error().message(),
            "添加失败：直播间链接中没有有效的房间号（https://live.douyin.com/abc），直播间链接的格式是 "
            "https://live.douyin.com/ 加一串数字");
  auto user = app_.AddStreamer("https://www.douyin.com/user/");
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(),
            "添加失败：主页链接中没有有效的用户 ID（https://www.douyin.com/user/），主页链接的格式是 "
            "https://www.douyin.com/user/ 加用户 ID");
  // Neither refusal may leave a half-made entry in the list.
  EXPECT_TRUE(app_.GetStreamers().empty());
}

struct CanonicalCase {
  const char* name;
  std::string link;
  std::string want;
};
void PrintTo(const CanonicalCase& c, std::ostream* out) { *out << c.name; }

class RegistryCanonical : public ::testing::TestWithParam<CanonicalCase> {};

// Duplicates are found by comparing this form, so two spellings of one streamer must give exactly
// the same string.
TEST_P(RegistryCanonical, OneFormPerStreamer) {
  config::setCurrent(config::defaults());
  EXPECT_EQ(canonicalLink(GetParam().link), GetParam().want);
}

// Scheme and host are lowered, and http becomes https. The path keeps its case, so the user id AbC
// stays AbC. Query, fragment, final slash and the default port 443 are dropped. Text that is not a
// link is only trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCanonical,
    ::testing::Values(
        CanonicalCase{"Query", "https://www.douyin.com/user/AbC?from=share#x", "https://www.douyin.com/user/AbC"},
        CanonicalCase{"HostCaseAndScheme", "HTTP://Live.Douyin.COM/123/", "https://live.douyin.com/123"},
        CanonicalCase{"IdCaseKept", "https://www.douyin.com/user/AbC", "https://www.douyin.com/user/AbC"},
        CanonicalCase{"DefaultPort", "https://live.douyin.com:443/123", "https://live.douyin.com/123"},
        CanonicalCase{"SharedUserPage", "https://www.iesdouyin.com/share/user/AbC?u=1", "https://www.douyin.com/user/AbC"},
        CanonicalCase{"NotALink", "  room 1 ", "room 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, RemoveAndUpdateActOnTheFirstMatchAndSave) {
  auto a = app_.AddStreamer("https://www.kuaishou.com/u/1");
  auto b = app_.AddStreamer("https://www.kuaishou.com/u/2");
  ASSERT_TRUE(a.ok() && b.ok());
  // False means success here, since a Status holds a value only for an error. The streamer b was
  // added second, so its record is at index 1 on disk.
  EXPECT_FALSE(app_.UpdateStreamer(b->ID, "audio"));
  EXPECT_EQ(onDisk().Streamers[1].RecordMode, "audio");
  EXPECT_FALSE(app_.RemoveStreamer(a->ID));
  auto list = onDisk().Streamers;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, b->ID);
}

TEST_F(RegistryTest, TheRecordStrategyIsSwitchedAndStoredAndOnlyAutoOrManualIsTaken) {
  auto added = app_.AddStreamer("https://www.kuaishou.com/u/1");
  ASSERT_TRUE(added.ok());
  EXPECT_FALSE(app_.SetRecordStrategy(added->ID, "manual"));
  EXPECT_EQ(onDisk().Streamers[0].RecordStrategy, "manual");
  EXPECT_FALSE(app_.SetRecordStrategy(added->ID, "auto"));
  EXPECT_EQ(onDisk().Streamers[0].RecordStrategy, "auto");
  // The value is matched exactly, so a capital letter is enough to have it refused.
  Status odd = app_.SetRecordStrategy(added->ID, "Auto");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->message(), "录制方式只能是 auto（自动录制）或 manual（手动录制）");
  // An unknown id is an error for this call, unlike RemoveStreamer and UpdateStreamer, which
  // accept one quietly.
  EXPECT_TRUE(app_.SetRecordStrategy("nobody", "manual"));
  // Neither failed call may have touched the stored strategy.
  EXPECT_EQ(app_.GetStreamers()[0].RecordStrategy, "auto");
}

TEST_F(RegistryTest, ChangesThatCannotBeSavedAreRefusedAndUndone) {
  auto a = app_.AddStreamer("https://www.kuaishou.com/u/1");
  auto b = app_.AddStreamer("https://www.kuaishou.com/u/2");
  auto c = app_.AddStreamer("https://www.kuaishou.com/u/3");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  const std::vector<Streamer> before = app_.GetStreamers();
  // The file is cut short behind the App's back, while its list in memory is still good. Saving
  // over it would destroy whatever could be recovered from the file, so each change below has to
  // fail.
  test::writeText(storage_.dataFile(), "{\"streamers\": [");

  auto added = app_.AddStreamer("https://www.kuaishou.com/u/4");
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.error().message().find("不会保存"), std::string::npos) << added.error().message();
  auto removed = app_.RemoveStreamer(b->ID);
  ASSERT_TRUE(removed.has_value());
  auto updated = app_.UpdateStreamer(c->ID, "audio");
  ASSERT_TRUE(updated.has_value());
  // A change that was not saved must be undone in memory too, or the list on screen would differ
  // from the one loaded at the next start.
  EXPECT_EQ(app_.GetStreamers(), before) << "the list in memory differs from what the next start reads";
  // The damaged file is left byte for byte as it was.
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
  // The changes are functions that take the App, because each case runs against a new one. Some
  // capture a and b by reference, which is fine as both outlive the table.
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
    // The load has to fail first: from here on the App holds no list read from the file.
    ASSERT_TRUE(app.loadStreamers().has_value());
    StorageData repaired{{a, b}, defaultSettings()};
    // 600 marks the repaired settings. The changes below do not set it, so finding it afterwards
    // shows that the settings were taken from the file as well.
    repaired.Settings.SliceDuration = 600;
    ASSERT_FALSE(storage.SaveData(repaired));

    ASSERT_FALSE(c.change(app));
    // Had the change been made to the App's own state, a and b would be missing here and the save
    // would have wiped them from the file.
    EXPECT_EQ(app.GetStreamers(), c.expected);
    auto onDisk = storage.LoadData();
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(onDisk->Streamers, c.expected);
    EXPECT_EQ(onDisk->Settings.SliceDuration, 600);
  }
}

TEST_F(RegistryTest, UnknownIdsWriteNothing) {
  // Removing or updating an id that is not in the list is no error, but it must not cause a save
  // either.
  EXPECT_FALSE(app_.RemoveStreamer("nope"));
  EXPECT_FALSE(app_.UpdateStreamer("nope", "audio"));
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

// Short links are asked of the fake Douyin.
class RegistryShortLinkTest : public RegistryTest {
 protected:
  // The fake is installed after the base set-up, which replaces the config. TearDown then restores
  // the defaults for the tests that follow.
  void SetUp() override {
    RegistryTest::SetUp();
    fake_.install();
  }
  void TearDown() override { config::setCurrent(config::defaults()); }
  test::FakeDouyin fake_;
};

TEST_F(RegistryShortLinkTest, AShortLinkThatAnswers404IsRefusedAsDead) {
  auto refused = app_.AddStreamer("https://v.douyin.com/gone404/");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "添加失败：短链接已失效（HTTP 404）：https://v.douyin.com/gone404/\n"
            "请在抖音 App 里重新复制分享链接，或者使用主播的主页链接（www.douyin.com/user/...）");
  EXPECT_TRUE(app_.GetStreamers().empty());
}

TEST_F(RegistryShortLinkTest, AShortLinkToARoomInTheListIsRefusedAsADuplicate) {
  // The short link itself says nothing about the room; the duplicate can be seen only after the
  // redirect has been followed to its target.
  fake_.route("v.douyin.com", "/dup1/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://live.douyin.com/7300000002");
  });
  {
    std::unique_lock lock(app_.mutex);
    app_.streamers = {{"1", "晨跑", "", "douyin", "https://live.douyin.com/7300000002", "offline", "auto", "video"}};
  }
  auto refused = app_.AddStreamer("复制打开抖音 https://v.douyin.com/dup1/ 看直播");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "添加失败：该主播已在列表中（晨跑，https://live.douyin.com/7300000002）");
}

TEST(RegistryIds, FourteenDigitsAndTheNextFreeSecondWhenTaken) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from zero, so these values mean March 2025.
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 21;
  tm.tm_min = 5;
  tm.tm_sec = 59;
  // A negative value lets mktime work out daylight saving time, so the local time formatted into
  // the id matches the fields set here.
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(generateID(when), "20250307210559");
  std::vector<Streamer> existing(2);
  existing[0].ID = "20250307210559";
  existing[1].ID = "20250307210600";
  // Both 21:05:59 and 21:06:00 are taken, which leaves 21:06:01. The step is made in time and not
  // on the digits: adding one to ...210559 would give ...210560, which is no valid second.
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

// Text that is one link without spaces is returned trimmed, with its query kept. Otherwise the
// known link patterns are tried in a fixed order, and that order decides, not the position in the
// text: the short link wins though the user link comes first. If no pattern matches, the trimmed
// text comes back.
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
  // Only the name is compared here, although the helper returns more than a bare string.
  EXPECT_EQ(fallbackName(GetParam().url).name, GetParam().want);
}

// A user id is cut after 20 bytes, so MS4wLjABAAAA0123456789abc ends at ...01234567 with dots
// added. Other links are cut after 30 bytes, and one of 23 bytes is kept whole. A live room link
// is named by its number; without one it becomes 未知主播 and is not shown as a link.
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
  // With an empty room number its line is left out altogether, not printed with nothing after the
  // label.
  EXPECT_EQ(noRoom.find("房间号"), std::string::npos);
  // The full message has 12 lines and so 11 line breaks, with none at the end. One line less
  // leaves 10.
  EXPECT_EQ(std::count(noRoom.begin(), noRoom.end(), '\n'), 10);
}

}  // namespace
}  // namespace ombrix
