// The data folder under the real program in serve mode: a data file it cannot read, a
// second program in the same folder, settings sent in part, and what a save cut short
// leaves behind.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

// Port 0 lets the system pick a free port, so two programs started in one test can't clash over
// the address.
const std::vector<std::string> kLoopback = {"--listen", "127.0.0.1:0"};
const std::string kKuaishouLink = "https://www.kuaishou.com/u/3xdata";  // added without a probe

// Each test gets a fresh fixture, and with it a folder of its own. Programs started within one
// test share that folder, which is how a test can prepare, damage or repair the data file around a
// running server.
class DataFolder : public ::testing::Test {
 protected:
  DataFolder() { test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n"); }

  std::filesystem::path dataFile() const { return dir_.path() / "data" / "streamers.json"; }

  // Posts `args` as the request body with the server's token. Without an HTTP answer the result is
  // null, and indexing null with ["ok"] yields null, so a comparison with true or false fails the
  // expectation instead of crashing. A body that isn't JSON gives a discarded value, not a parse
  // exception.
  static json call(const test::ServeProcess& server, const std::string& method, const json& args) {
    auto client = server.client();
    auto r = client.Post("/api/" + method, {{"X-Ombrix-Token", server.token()}}, args.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // Counts matches that don't overlap, as the search resumes after the whole match: "aa" in "aaaa"
  // is found at 0 and 2, which gives 2. `part` must not be empty, or the search would stay at one
  // position forever.
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  // Outlives the servers, which are locals of the test bodies and so are destroyed before the
  // fixture.
  test::TempDir dir_;
};

TEST_F(DataFolder, AnUnreadableDataFileIsReportedOnceAndChangesAreRefusedNotLost) {
  struct Case {
    const char* what;
    std::string content;    // written as the data file
    bool asFolder = false;  // a folder where the file should be: it cannot be read
  } cases[] = {
      {"truncated", R"({"streamers": [{"id": "20250101000000", "name": "甲")"},
      {"wrong type", R"({"streamers": [], "settings": {"detectionInterval": "15"}})"},
      {"empty", ""},
      {"not a file", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing the previous case's program left under data may carry over. config.ini lies beside
    // that folder and stays.
    std::filesystem::remove_all(dir_.path() / "data");
    if (c.asFolder) {
      std::filesystem::create_directories(dataFile());
    } else {
      test::writeText(dataFile(), c.content);
    }
    test::ServeProcess server(dir_.path(), kLoopback);
    ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();

    json added = call(server, "AddStreamer", json::array({kKuaishouLink}));
    EXPECT_EQ(added["ok"], false) << added;
    EXPECT_NE(added.value("error", "").find("不会保存"), std::string::npos) << added;
    // The refused entry must not linger in memory either, or the page would show a streamer that
    // is gone after a restart.
    EXPECT_EQ(call(server, "GetStreamers", json::array())["result"], json::array());

    auto status = server.stopWith(SIGTERM);
    EXPECT_EQ(status.exitCode, 0) << status.describe();
    // Read only after the program has ended, so the counts of exactly one cover the start, the
    // refused add and the shutdown together.
    std::string log = server.stderrText();
    EXPECT_EQ(count(log, "无法读取主播列表文件"), 1u) << log;
    EXPECT_EQ(count(log, "任何更改都不会被保存"), 1u) << log;
    EXPECT_EQ(count(log, "主播列表加载完成"), 0u) << log;
    // A folder has no text to compare, so only the cases written as files are checked byte for
    // byte. The empty file must still be empty.
    if (!c.asFolder) {
      EXPECT_EQ(test::readText(dataFile()), c.content) << "the damaged file was overwritten";
    }
  }
}

// The file is valid at the start and damaged only once the server listens, so the program already
// holds both entries when the removal fails.
TEST_F(DataFolder, ARemovalThatCannotBeSavedIsRefusedAndUndone) {
  test::writeText(dataFile(), R"({"streamers": [{"id": "20250101000000", "name": "甲", "url": "https://www.kuaishou.com/u/1"},
                                                {"id": "20250101000001", "name": "乙", "url": "https://www.kuaishou.com/u/2"}]})");
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  // Damaged while the program runs.
  test::writeText(dataFile(), "{");

  json removed = call(server, "RemoveStreamer", json::array({"20250101000000"}));
  EXPECT_EQ(removed["ok"], false) << removed;
  EXPECT_NE(removed.value("error", "").find("不会保存"), std::string::npos) << removed;
  json list = call(server, "GetStreamers", json::array())["result"];
  ASSERT_EQ(list.size(), 2u) << list;
  // The entry to remove was the first of two, so this also checks that undoing puts it back in its
  // old place and not at the end.
  EXPECT_EQ(list[0]["id"], "20250101000000");
  EXPECT_EQ(list[1]["id"], "20250101000001");
  EXPECT_EQ(test::readText(dataFile()), "{");
}

TEST_F(DataFolder, ADataFileRepairedOnDiskIsReadBeforeTheNextAddAndKeepsEveryEntry) {
  test::writeText(dataFile(), R"({"streamers": [{"id": "20250101000000", "name": "甲")");
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  // Shows that the start took nothing from the damaged file, so the two older entries seen later
  // can only come from the repaired one.
  ASSERT_EQ(call(server, "GetStreamers", json::array())["result"], json::array());

  // Restored by the user while the program runs.
  const json repaired = {
      {"streamers", {{{"id", "20250101000000"}, {"name", "甲"}, {"url", "https://www.kuaishou.com/u/1"}},
                     {{"id", "20250101000001"}, {"name", "乙"}, {"url", "https://www.kuaishou.com/u/2"}}}},
      {"settings", {{"recordFormat", "flv"}, {"sliceDuration", 600}}}};
  test::writeText(dataFile(), repaired.dump());

  json added = call(server, "AddStreamer", json::array({kKuaishouLink}));
  ASSERT_EQ(added["ok"], true) << added;
  json list = call(server, "GetStreamers", json::array())["result"];
  // Two entries from the repaired file plus the new one, which goes last. Adding to the empty list
  // in memory without reading the file again would give 1.
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[0]["id"], "20250101000000");
  EXPECT_EQ(list[1]["id"], "20250101000001");
  EXPECT_EQ(list[2]["id"], added["result"]["id"]);
  EXPECT_EQ(list[2]["url"], kKuaishouLink);

  json saved = json::parse(test::readText(dataFile()), nullptr, false);
  ASSERT_EQ(saved["streamers"].size(), 3u) << saved;
  EXPECT_EQ(saved["streamers"][0]["name"], "甲");
  EXPECT_EQ(saved["streamers"][1]["name"], "乙");
  // No call in this test sets these two values, so they survive only if the save carries over the
  // settings read from the repaired file.
  EXPECT_EQ(saved["settings"]["recordFormat"], "flv");
  EXPECT_EQ(saved["settings"]["sliceDuration"], 600);
}

TEST_F(DataFolder, ASecondProgramInTheSameFolderStopsAndTheFirstKeepsItsState) {
  // Each program here logs to a file of its own, because they share the folder and the messages of
  // one must not be taken for another's.
  test::ServeProcess first(dir_.path(), kLoopback, "first-stderr.txt");
  ASSERT_TRUE(first.waitUntilListening()) << first.stderrText();
  std::string token = first.token();

  {
    test::ServeProcess second(dir_.path(), kLoopback, "second-stderr.txt");
    bool listened = second.waitUntilListening();
    EXPECT_FALSE(listened) << "a second program served the same folder";
    // A second program that did listen would not end by itself, so it is stopped; waiting for it
    // could hang the test.
    auto status = listened ? second.stopWith(SIGTERM) : second.wait();
    EXPECT_EQ(status.exitCode, 1) << status.describe();
    std::string said = second.stderrText();
    EXPECT_NE(said.find("另一个 Ombrix（进程 " + std::to_string(first.pid()) + "）"), std::string::npos) << said;
  }
  // The first's token file and service are untouched.
  EXPECT_EQ(first.token(), token);
  EXPECT_EQ(call(first, "AddStreamer", json::array({kKuaishouLink}))["ok"], true);

  // The commands that save nothing run beside it (on a link not in the list: one that is
  // would be refused as a duplicate).
  auto resolved = test::runCommand(dir_.path(), {"resolve", "https://www.kuaishou.com/u/3xother"});
  EXPECT_EQ(resolved.status.exitCode, 0) << resolved.status.describe() << resolved.out;

  // A killed holder leaves no lock behind.
  first.stopWith(SIGKILL);
  test::ServeProcess third(dir_.path(), kLoopback, "third-stderr.txt");
  EXPECT_TRUE(third.waitUntilListening()) << third.stderrText();
  // SIGKILL leaves no chance to save on the way out, so this one entry shows that the first
  // program's add had already reached the disk.
  EXPECT_EQ(call(third, "GetStreamers", json::array())["result"].size(), 1u);
}

// The two files to be removed have a leading dot and digits after ".tmp". Each file to be kept
// lacks one of these: notes.tmp7 the dot, .streamers.json.tmp the digits.
TEST_F(DataFolder, TemporaryFilesOfAnInterruptedSaveAreRemovedAtStart) {
  const std::string saved = R"({"streamers": [{"id": "20250101000000", "name": "甲"}]})";
  test::writeText(dataFile(), saved);
  test::writeText(dir_.path() / "data" / ".streamers.json.tmp123456", R"({"streamers": [)");
  test::writeText(dir_.path() / "data" / ".serve-token.tmp42", "0123");
  test::writeText(dir_.path() / "data" / "notes.tmp7", "the user's own");
  test::writeText(dir_.path() / "data" / ".streamers.json.tmp", "not ours: no number");

  test::ServeProcess server(dir_.path(), kLoopback);
  // The checks follow as soon as the server listens, so the clean-up has to be finished by then.
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / ".streamers.json.tmp123456"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / ".serve-token.tmp42"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "notes.tmp7"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / ".streamers.json.tmp"));
  EXPECT_EQ(test::readText(dataFile()), saved);
}

TEST_F(DataFolder, SettingsSentInPartKeepTheMembersLeftOut) {
  const std::string rec = (dir_.path() / "rec").string();
  const std::string elsewhere = (dir_.path() / "v").string();
  const json stored = {{"detectionInterval", 30},  {"savePath", rec}, {"streamSource", "flv"},
                       {"recordQuality", "原画"},   {"recordFormat", "mp4"},  {"limitDuration", 600},
                       {"limitSize", 0},            {"sliceDuration", 1800},  {"segmentSize", 0},
                       {"startDetection", "resume"}, {"autoStart", false}};
  // A copy of `stored` with the given members replaced: with({{"detectionInterval", 5}}) turns 30
  // into 5 and keeps the other ten.
  auto with = [&](const json& changes) {
    json out = stored;
    for (const auto& [k, v] : changes.items()) out[k] = v;
    return out;
  };
  struct Case {
    std::string args;  // the request body
    bool ok;
    // The complete settings after the request. A refused request expects `stored` unchanged, so
    // one bad member must keep the valid ones beside it from being applied too.
    json expected;
  } cases[] = {
      {R"([{"detectionInterval": 5}])", true, with({{"detectionInterval", 5}})},
      {R"([{}])", true, stored},
      {R"([])", true, stored},
      {R"([null])", true, stored},
      {R"([{"RECORDFORMAT": "flv", "savePath": ")" + elsewhere + R"("}])", true,
       with({{"recordFormat", "flv"}, {"savePath", elsewhere}})},
      {R"([{"limitDuration": null, "recordQuality": null}])", false, stored},
      {R"([{"detectionInterval": 0}])", false, stored},
      {R"([{"sliceDuration": -1}])", false, stored},
      {R"([{"savePath": "/proc/ombrix-test"}])", false, stored},
      {R"([{"detectionInterval": "5", "savePath": "/elsewhere"}])", false, stored},
      {R"([{"startDetection": "never"}])", true, with({{"startDetection", "never"}})},
      {R"([{"startDetection": "sometimes"}])", false, stored},
      // What an older page sent.
      {R"([{"autoStart": true}])", true, with({{"startDetection", "always"}, {"autoStart", true}})},
      {R"([{"autoStart": "yes"}])", false, stored},
  };
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Puts the full settings back before each case, so that no case builds on the changes of the
    // one before.
    ASSERT_EQ(call(server, "UpdateSettings", json::array({stored}))["ok"], true);
    // Posted directly because call() takes parsed JSON, while these bodies are sent exactly as
    // written.
    auto r = client.Post("/api/UpdateSettings", {{"X-Ombrix-Token", server.token()}}, c.args, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["ok"], c.ok) << r->body;
    // Read back through a separate call after refusals as well, since the answer alone doesn't
    // show what was kept. Comparing whole objects also catches a member that changed without being
    // sent; the order of members doesn't matter.
    EXPECT_EQ(call(server, "GetSettings", json::array())["result"], c.expected);
  }
}

}  // namespace
}  // namespace ombrix
