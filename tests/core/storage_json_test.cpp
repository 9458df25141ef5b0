/*
 * Pins the data file's JSON text to its in-memory form in both directions. One document built in
 * code is compared with a stored golden file, once as the serializer's output and once as the
 * parser's result. Tables of small texts then drive the parser, each row saying whether the read
 * succeeds and what it must give. The last part follows one setting that is stored under two keys,
 * first when read and then through a write and a read back. The tests change no shared state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "core/storage/storage_json.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// The in-memory twin of golden.json, used for both writing and reading, so the two have to be
// changed together. Its texts hold what a JSON writer may treat specially: angle brackets, an
// ampersand, quotes, a backslash, a tab, the separators U+2028 and U+2029, and Chinese text.
StorageData goldenDocument() {
  StorageData d;
  d.Streamers.push_back({"20250307210509", "小明<直播>", "", "douyin",
                         "https://live.douyin.com/123456?a=1&b=2", "undetected", "auto", "video"});
  d.Streamers.push_back({"20250307210510", "line\u2028sep\u2029\"q\" \\ tab\t", "", "douyin",
                         "https://www.douyin.com/user/MS4w", "live", "auto", "audio"});
  // Filled by position: a member inserted in the middle of AppSettings would shift the values
  // after it.
  d.Settings = {15, "/home/u/video", "flv", "超清", "ts", 0, 0, 3600, 0};
  return d;
}

TEST(StorageJson, GoldenFileIsWrittenByteForByte) {
  std::string golden = test::readText(std::string(OMBRIX_FIXTURES_DIR) + "/storage/golden.json");
  // An empty fixture stops the test here instead of showing up as one large difference below.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(serializeStorageData(goldenDocument()), golden);
}

TEST(StorageJson, GoldenFileReadsBackUnchanged) {
  std::string golden = test::readText(std::string(OMBRIX_FIXTURES_DIR) + "/storage/golden.json");
  auto parsed = parseStorageData(golden);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed.value(), goldenDocument());
}

TEST(StorageJson, EmptyListIsWrittenAsBrackets) {
  StorageData d;
  std::string text = serializeStorageData(d);
  // An empty list has to be an array, not null, because the text is matched with its brackets and
  // the comma after them.
  EXPECT_NE(text.find("\"streamers\": [],\n"), std::string::npos) << text;
  // The text ends with its last brace and has no line end after it.
  EXPECT_NE(text.back(), '\n');
}

TEST(StorageJson, InvalidUtf8BecomesReplacementCharacter) {
  StorageData d;
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the b would become part of the escape.
  d.Streamers.push_back({"1", std::string("a\xff" "b"), "", "", "", "", "", ""});
  std::string text = serializeStorageData(d);
  // The bad byte comes out as the six ASCII characters of the escape, with its neighbours a and b
  // kept, so the text stays valid JSON and can be parsed again.
  EXPECT_NE(text.find("\"a\\ufffdb\""), std::string::npos) << text;
  EXPECT_TRUE(parseStorageData(text).ok());
}

// One text for the parser and its expected outcome. The check looks at the parsed data and runs
// only after a successful read; rows that must fail leave it empty.
struct ReadCase {
  const char* name;
  const char* text;
  bool ok;
  std::function<void(const StorageData&)> check;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class StorageJsonRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StorageJsonRead, GivesThePartsResult) {
  const ReadCase& c = GetParam();
  auto parsed = parseStorageData(c.text);
  // This has to be an ASSERT: after an unexpected failure there is no value for the check to look
  // at.
  ASSERT_EQ(parsed.ok(), c.ok) << (parsed.ok() ? "" : parsed.error().message());
  if (c.ok && c.check) c.check(parsed.value());
}

// Keys match in any case, but an exact match wins even when it comes later: "Id" precedes "id" and
// "right" is still the result. Null counts as a missing member. Types are strict, with no
// conversion: "15" for a number, 1.5 for an integer or 20250101 for a text fails the whole read,
// not just that member.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageJsonRead,
    ::testing::Values(
        ReadCase{"KeysInOtherCase",
                 R"({"STREAMERS":[{"ID":"1","URL":"u","Name":"n"}],"Settings":{"SLICEDURATION":5}})",
                 true,
                 [](const StorageData& d) {
                   // Stops before the indexing below if the list came out with another length.
                   ASSERT_EQ(d.Streamers.size(), 1u);
                   EXPECT_EQ(d.Streamers[0].ID, "1");
                   EXPECT_EQ(d.Streamers[0].URL, "u");
                   EXPECT_EQ(d.Streamers[0].Name, "n");
                   EXPECT_EQ(d.Settings.SliceDuration, 5);
                 }},
        ReadCase{"ExactKeyPreferredOverOtherCase", R"({"streamers":[{"Id":"wrong","id":"right"}]})",
                 true, [](const StorageData& d) { EXPECT_EQ(d.Streamers[0].ID, "right"); }},
        ReadCase{"NullsLeaveEmpty",
                 R"({"streamers":null,"settings":{"savePath":null,"detectionInterval":null}})", true,
                 [](const StorageData& d) {
                   EXPECT_TRUE(d.Streamers.empty());
                   // The settings equal a value-initialised AppSettings, so the parser itself does
                   // not fill in the program's default settings.
                   EXPECT_EQ(d.Settings, AppSettings{});
                 }},
        ReadCase{"MissingSettingsAreZero", R"({"streamers":[]})", true,
                 [](const StorageData& d) { EXPECT_EQ(d.Settings, AppSettings{}); }},
        ReadCase{"UnknownMembersIgnored", R"({"extra":[1,2],"streamers":[{"id":"1","foo":{}}]})",
                 true, [](const StorageData& d) { EXPECT_EQ(d.Streamers[0].ID, "1"); }},
        ReadCase{"NumberInQuotesFails", R"({"settings":{"detectionInterval":"15"}})", false, {}},
        ReadCase{"FractionForIntegerFails", R"({"settings":{"sliceDuration":1.5}})", false, {}},
        ReadCase{"ObjectForTextFails", R"({"streamers":[{"name":{}}]})", false, {}},
        ReadCase{"NumberForTextFails", R"({"streamers":[{"id":20250101}]})", false, {}},
        ReadCase{"ListNotArrayFails", R"({"streamers":{}})", false, {}},
        ReadCase{"NotJsonFails", R"({"streamers":[)", false, {}},
        ReadCase{"EscapedAmpersandReadBack", R"({"streamers":[{"url":"a\u0026b"}]})", true,
                 [](const StorageData& d) { EXPECT_EQ(d.Streamers[0].URL, "a&b"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// One settings object and the choice it must be read as.
struct StartDetectionCase {
  const char* name;
  const char* settings;  // the data file's settings member
  std::optional<DetectionAtStart> read;  // none: the read fails
};
void PrintTo(const StartDetectionCase& c, std::ostream* out) { *out << c.name; }

class StartDetectionRead : public ::testing::TestWithParam<StartDetectionCase> {};

// The setting as read from files of this version and of older ones, which kept only the
// switch autoStart.
TEST_P(StartDetectionRead, GivesTheChoice) {
  const StartDetectionCase& c = GetParam();
  // The row's object is wrapped as the only member of the document, for example
  // {"settings":{"autoStart":true}}.
  auto parsed = parseStorageData(std::string(R"({"settings":)") + c.settings + "}");
  ASSERT_EQ(parsed.ok(), c.read.has_value()) << (parsed.ok() ? "" : parsed.error().message());
  // The ASSERT above has matched the read's success to the row, so a row with a choice has a
  // parsed value here.
  if (c.read) EXPECT_EQ(parsed->Settings.StartDetection, *c.read);
}

// The switch counts only when startDetection is missing or null. With autoStart true, a null
// choice gives kAlways, while the unknown text "sometimes" gives kResume and does not fall back to
// the switch. A switch that is off means kResume, not kNever.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartDetectionRead,
    ::testing::Values(
        StartDetectionCase{"Resume", R"({"startDetection":"resume"})", DetectionAtStart::kResume},
        StartDetectionCase{"Always", R"({"startDetection":"always"})", DetectionAtStart::kAlways},
        StartDetectionCase{"Never", R"({"startDetection":"never"})", DetectionAtStart::kNever},
        StartDetectionCase{"KeyInOtherCase", R"({"STARTDETECTION":"never"})", DetectionAtStart::kNever},
        StartDetectionCase{"OlderSwitchOn", R"({"autoStart":true})", DetectionAtStart::kAlways},
        StartDetectionCase{"OlderSwitchOff", R"({"autoStart":false})", DetectionAtStart::kResume},
        StartDetectionCase{"Neither", R"({"detectionInterval":15})", DetectionAtStart::kResume},
        StartDetectionCase{"ChoiceWinsOverTheSwitch", R"({"startDetection":"never","autoStart":true})",
                           DetectionAtStart::kNever},
        StartDetectionCase{"NullChoiceLeavesItToTheSwitch", R"({"startDetection":null,"autoStart":true})",
                           DetectionAtStart::kAlways},
        StartDetectionCase{"UnknownChoiceIsTheDefault", R"({"startDetection":"sometimes","autoStart":true})",
                           DetectionAtStart::kResume},
        StartDetectionCase{"NumberForChoiceFails", R"({"startDetection":1})", std::nullopt},
        StartDetectionCase{"TextForSwitchFails", R"({"autoStart":"yes"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Older versions read only autoStart: it is written as the choice "always" would be to
// them, and the file reads back as it was.
TEST(StorageJson, StartDetectionIsWrittenWithTheOlderSwitch) {
  for (auto [choice, text, autoStart] :
       {std::tuple{DetectionAtStart::kResume, "resume", "false"}, std::tuple{DetectionAtStart::kAlways, "always", "true"},
        std::tuple{DetectionAtStart::kNever, "never", "false"}}) {
    StorageData d;
    d.Settings.StartDetection = choice;
    std::string written = serializeStorageData(d);
    // Pins both members as the last of the settings object, down to indentation and line ends,
    // with nothing after autoStart but the closing brace.
    EXPECT_NE(written.find(std::string("    \"startDetection\": \"") + text + "\",\n    \"autoStart\": " + autoStart +
                           "\n  }"),
              std::string::npos)
        << written;
    auto back = parseStorageData(written);
    ASSERT_TRUE(back.ok());
    // The kNever round depends on startDetection taking precedence: it is written with autoStart
    // false, which on its own would read back as kResume.
    EXPECT_EQ(back.value(), d);
  }
}

}  // namespace
}  // namespace ombrix
