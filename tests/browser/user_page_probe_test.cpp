/*
 * Runs whole user page probes: the fake serves a page, a browser loads it, and the text it ends up
 * with becomes a UserPageStatus. What a probe returns is only part of the check. The tests also
 * count its log lines, look at the nickname cache, list the files left in the working directory
 * and make sure that browser processes and their profile directories are gone. A failed or
 * cancelled probe reports itself through an empty status and a log line, so the log is where the
 * reason is read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "browser_test_support.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/nickname_cache.h"
#include "support/fake_douyin.h"
#include "support/temp_dir.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The start of the failure line; tests that expect a certain reason spell out the whole line, for
// example with cancelled at its end.
constexpr const char* kFailure = "❌ 浏览器操作失败";

// Each probe runs in a fresh working directory (diagnostic files land there) against a
// fresh fake Douyin installed as the configuration.
class UserPageProbe : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the log capture and the working directory are
  // already in place when the fake is installed.
  UserPageProbe() : cwd_(workDir_.path()) { fake_.install(); }

  [[nodiscard]] std::vector<fs::path> filesInWorkDir() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(workDir_.path())) out.push_back(e.path());
    return out;
  }

  // The declaration order matters: the directory must exist before the process changes into it.
  // Destruction runs the other way round, so the working directory object goes before the
  // directory itself.
  test::TempDir workDir_;
  test::ScopedWorkingDir cwd_;
  test::FakeDouyin fake_;
  test::LogCapture log_;
};

// Short waits for the probes that test extraction, not the fixed times.
ProbeOptions quick() {
  ProbeOptions o;
  o.timings.limit = 60s;
  o.timings.settle = 1s;
  return o;
}

// Polls until no process belonging to the profile directory is found. The last look decides the
// result, so a browser that ends right at the bound still counts as gone.
bool goneWithin(const std::string& profileDir, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!test::processesWith(profileDir).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  return test::processesWith(profileDir).empty();
}

TEST_F(UserPageProbe, LivePageGivesTheRoomAndCachesTheNameUnderBothLinks) {
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/live-streamer");
  fake_.fixture("www.douyin.com", "/user/live-streamer", "user_live.html");

  // The real 35 s / 8 s timings: the link is drawn by script 200 ms after the load.
  UserPageStatus status = CheckUserPageLiveStatus(link);

  EXPECT_EQ(status.roomId, "7391234567");
  EXPECT_EQ(status.nickname, "晚风电台");
  EXPECT_TRUE(status.live);
  // The name is stored under the user page and under the room link found there, so a later lookup
  // by either one succeeds.
  EXPECT_EQ(GetCachedNickname(link), "晚风电台");
  EXPECT_EQ(GetCachedNickname("https://live.douyin.com/7391234567"), "晚风电台");
  EXPECT_EQ(log_.count("📱 使用浏览器检测主页直播状态: " + link), 1);
  EXPECT_EQ(log_.count("✅ 从title提取昵称: 晚风电台"), 1);
  EXPECT_EQ(log_.count("✅ 检测到直播中！房间ID: 7391234567, 昵称: 晚风电台 (匹配模式: https?://live\\.douyin\\.com/(\\d+))"), 1);
  EXPECT_EQ(log_.count("📝 缓存直播间昵称: https://live.douyin.com/7391234567 -> 晚风电台"), 1);
  EXPECT_TRUE(filesInWorkDir().empty());  // no diagnostic file for a live page
  EXPECT_EQ(log_.count(kFailure), 0);
}

TEST_F(UserPageProbe, NotLivePageWithANicknameLeavesADiagnosticCopy) {
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/offline");
  fake_.fixture("www.douyin.com", "/user/offline", "user_offline.html");
  // The two clock readings bracket the probe. The time in the file name must lie between them,
  // whatever the moment of the run.
  auto before = std::chrono::system_clock::now();

  UserPageStatus status = CheckUserPageLiveStatus(link);

  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(status.roomId, "");
  EXPECT_EQ(status.nickname, "AC/DC乐迷");
  EXPECT_FALSE(status.live);
  EXPECT_FALSE(status.noData);  // a profile (its 抖音号 line) without a live room
  EXPECT_EQ(GetCachedNickname(link), "AC/DC乐迷");
  EXPECT_EQ(log_.count("💤 当前未开播，昵称: AC/DC乐迷 (未找到直播间链接)"), 1);

  auto files = filesInWorkDir();
  ASSERT_EQ(files.size(), 1u);
  std::string name = files[0].filename().string();
  const std::string prefix = "debug_AC_DC乐迷_";
  ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".html")) << name;
  // Cuts the prefix off the front and the five characters of .html off the end, which leaves the
  // digits alone: debug_AC_DC乐迷_1700000000.html gives 1700000000. Sizes are in bytes on both
  // sides, so the multi-byte characters do no harm.
  long long seconds = std::stoll(name.substr(prefix.size(), name.size() - prefix.size() - 5));
  // The file name holds whole seconds, so the readings are cut to seconds as well. Compared in
  // full, a start at 100.9 s would wrongly reject a file stamped 100.
  EXPECT_GE(seconds, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
  EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
  EXPECT_NE(test::readText(files[0]).find("<title>AC/DC乐迷的抖音</title>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  // The mask picks out the write bits of group and others: 0644 gives 0, while 0664 would leave
  // 0020.
  EXPECT_EQ(st.st_mode & 0022, 0u);  // 0644 at most
  EXPECT_EQ(log_.count("🐛 调试信息已保存到: " + name), 1);
}

// A page with neither a live-room link nor a profile's marks (a login wall drawn over the
// profile) says nothing about the streamer: no data, not "not live". The fake's own user
// page, drawn with its 抖音号 line, reads not live.
TEST_F(UserPageProbe, PageWithoutMarksOrLiveRoomIsNoData) {
  fake_.fixture("www.douyin.com", "/user/walled", "user_unmarked.html");
  fake_.userPage("/user/profile", "晚风电台", "");
  UserPageStatus walled = CheckUserPageLiveStatus(test::FakeDouyin::url("www.douyin.com", "/user/walled"), quick());
  EXPECT_TRUE(walled.noData);
  EXPECT_FALSE(walled.live);
  EXPECT_EQ(walled.roomId, "");
  // A name can be found even on a walled page, so having one must not be taken as proof that the
  // streamer is offline.
  EXPECT_EQ(walled.nickname, "晚风电台");
  EXPECT_EQ(log_.count("⚠️ 页面既无直播间链接也无主页标记（抖音号），无法判断是否开播，昵称: 晚风电台"), 1);
  // Has to be checked before the second probe, which writes such a line into the same log.
  EXPECT_EQ(log_.count("💤 当前未开播"), 0);

  UserPageStatus profile = CheckUserPageLiveStatus(test::FakeDouyin::url("www.douyin.com", "/user/profile"), quick());
  EXPECT_FALSE(profile.noData);
  EXPECT_FALSE(profile.live);
  EXPECT_EQ(profile.nickname, "晚风电台");
  EXPECT_EQ(log_.count("💤 当前未开播，昵称: 晚风电台 (未找到直播间链接)"), 1);
}

TEST_F(UserPageProbe, NicknamesFromDataAttributesAndAuthorMeta) {
  struct Case {
    const char* fixture;
    const char* nickname;
    const char* logged;
  };
  const Case cases[] = {
      {"user_data_nickname.html", "Tom & Jerry",
       "✅ 从JSON/属性提取昵称: Tom & Jerry (模式: data-nickname=\"([^\"]+)\")"},
      {"user_meta_nickname.html", "小鱼", "✅ 从meta标签提取昵称: 小鱼"},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("/user/") + c.fixture;
    fake_.fixture("www.douyin.com", path, c.fixture);
    UserPageStatus status =
        CheckUserPageLiveStatus(test::FakeDouyin::url("www.douyin.com", path), quick());
    EXPECT_EQ(status.nickname, c.nickname) << c.fixture;
    EXPECT_FALSE(status.live) << c.fixture;
    EXPECT_FALSE(status.noData) << c.fixture;
    // The log keeps growing over the loop, but the two expected lines differ, so a count of one
    // holds for both.
    EXPECT_EQ(log_.count(c.logged), 1) << c.fixture;
  }
}

// The script is requested but its answer does not complete, so the load cannot finish and only the
// time limit can end the probe. An empty status must come back, and nothing of the browser may
// stay behind.
TEST_F(UserPageProbe, APageThatNeverFinishesLoadingEndsAtTheTimeLimitWithTheBrowserGone) {
  fake_.fixture("www.douyin.com", "/user/stalled", "user_stalled.html");
  fake_.stall("www.douyin.com", "/stalled.js", "application/javascript");
  ProbeOptions options = quick();
  // The limit counts Chrome's own start too: long enough for the page to ask for the script
  // on a busy machine.
  options.timings.limit = 8s;

  auto start = std::chrono::steady_clock::now();
  UserPageStatus status =
      CheckUserPageLiveStatus(test::FakeDouyin::url("www.douyin.com", "/user/stalled"), options);
  auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(status.roomId, "");
  EXPECT_EQ(status.nickname, "");
  EXPECT_FALSE(status.live);
  // Shows that the page got as far as asking for the script, so the limit struck during the load
  // and not during the browser's start.
  EXPECT_GE(fake_.hits("www.douyin.com", "/stalled.js"), 1);
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 40s);  // safety net only
  EXPECT_EQ(log_.count("❌ 浏览器操作失败: time limit reached"), 1);
  std::string profile = test::profileDirFromLog(log_);
  // The profile path comes from the log, as the status does not carry it. An empty path would make
  // the two checks below meaningless, so the test stops here.
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(goneWithin(profile, 10s));
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(UserPageProbe, CancellationEndsAProbeAtOnce) {
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/cancelled");
  fake_.fixture("www.douyin.com", "/user/cancelled", "user_live.html");
  ProbeOptions options;
  options.timings.limit = 120s;
  options.timings.settle = 60s;
  // Copies of a token share one state: cancelling this one ends the probe that was given the
  // options.
  utils::CancelToken worker = options.cancel;  // the caller's token, a watch worker's say

  auto probe = std::async(std::launch::async, [&] { return CheckUserPageLiveStatus(link, options); });
  // Safety net: the page is requested about a second after the start.
  for (int i = 0; i < 600 && fake_.hits("www.douyin.com", "/user/cancelled") == 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(fake_.hits("www.douyin.com", "/user/cancelled"), 1);
  std::this_thread::sleep_for(500ms);  // now in the settle wait
  auto cancelled = std::chrono::steady_clock::now();
  worker.cancel();
  ASSERT_EQ(probe.wait_for(30s), std::future_status::ready);  // well before the 60 s wait
  UserPageStatus status = probe.get();
  auto took = std::chrono::steady_clock::now() - cancelled;

  EXPECT_FALSE(status.live);
  EXPECT_EQ(status.nickname, "");
  EXPECT_LT(took, 30s);
  EXPECT_EQ(log_.count("❌ 浏览器操作失败: cancelled"), 1);
  // The page does hold a nickname, but a cancelled probe must not put it in the cache.
  EXPECT_EQ(GetCachedNickname(link), "");
  std::string profile = test::profileDirFromLog(log_);
  EXPECT_TRUE(goneWithin(profile, 10s));
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(UserPageProbe, AMissingBrowserGivesEmptyResultsAfterOneFailureLine) {
  // The file exists but holds plain text and has no execute bit, so a check for mere existence
  // would not be enough.
  test::writeText(workDir_.file("not-a-program"), "plain text");
  ::chmod(workDir_.file("not-a-program").c_str(), 0644);
  struct Case {
    std::string chromePath;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {workDir_.file("not-a-program"), {}},            // configured, but cannot run
      {"", {workDir_.file("no-such-browser")}},        // nothing configured, nothing found
  };
  for (const auto& c : cases) {
    // Starts from the fake's own configuration, so that only the browser path differs from the
    // other tests.
    config::Config config = fake_.config();
    config.network.chromePath = c.chromePath;
    config::setCurrent(config);
    ProbeOptions options = quick();
    options.browserCandidates = c.candidates;
    // A capture per case starts the counts from zero; with the fixture's log the second case would
    // also see the lines of the first.
    test::LogCapture log;

    UserPageStatus status =
        CheckUserPageLiveStatus(test::FakeDouyin::url("www.douyin.com", "/user/x"), options);

    EXPECT_EQ(status.roomId, "");
    EXPECT_EQ(status.nickname, "");
    EXPECT_FALSE(status.live);
    EXPECT_EQ(log.count(kFailure), 1) << c.chromePath;
    EXPECT_EQ(log.count("🌐 启动浏览器"), 0);
    // An unusable configured path is named, then the candidates are searched.
    EXPECT_EQ(log.count("⚠️ chrome_path"), c.chromePath.empty() ? 0 : 1);
  }
  // Without a browser no request can reach the fake, so the empty status cannot come from a page
  // that was read.
  EXPECT_EQ(fake_.hits("www.douyin.com", "/user/x"), 0);
}

TEST_F(UserPageProbe, ProbesOnSeveralThreadsEachRunTheirOwnBrowser) {
  const std::string pages[] = {"user_live.html", "user_offline.html", "user_meta_nickname.html"};
  const std::string expected[] = {"晚风电台", "AC/DC乐迷", "小鱼"};
  std::vector<std::future<UserPageStatus>> probes;
  for (const std::string& page : pages) {
    fake_.fixture("www.douyin.com", "/user/parallel/" + page, page);
    // The page name is captured by value, so the thread works on its own copy and does not depend
    // on the loop variable.
    probes.push_back(std::async(std::launch::async, [page] {
      return CheckUserPageLiveStatus(
          test::FakeDouyin::url("www.douyin.com", "/user/parallel/" + page), quick());
    }));
  }
  // Results are taken in the order of the launches, whichever probe ends first, so the index pairs
  // a status with its page. Only the first page is live.
  for (std::size_t i = 0; i < probes.size(); ++i) {
    UserPageStatus status = probes[i].get();
    EXPECT_EQ(status.nickname, expected[i]) << pages[i];
    EXPECT_EQ(status.live, i == 0) << pages[i];
  }
  EXPECT_EQ(log_.count("🌐 启动浏览器"), 3);
  for (const std::string& line : log_.lines()) {
    auto at = line.find("配置目录 ");
    if (at == std::string::npos) continue;
    // The start line ends with the profile directory and a closing bracket. The path is what
    // follows the marker, less that last character.
    std::string profile = line.substr(at + std::string("配置目录 ").size());
    profile.pop_back();  // ")"
    EXPECT_TRUE(goneWithin(profile, 10s)) << profile;
    EXPECT_FALSE(fs::exists(profile)) << profile;
  }
}

TEST_F(UserPageProbe, ExtractLiveRoomGivesTheLiveRoomLink) {
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/live-streamer");
  fake_.fixture("www.douyin.com", "/user/live-streamer", "user_live.html");
  // The caller gets a ready room link instead of a status, built from the room id that the probe
  // found in the page.
  EXPECT_EQ(extractLiveRoomFromUserPage(link, quick()), "https://live.douyin.com/7391234567");
  EXPECT_EQ(log_.count("📝 缓存主播昵称: " + link + " -> 晚风电台"), 1);
  EXPECT_EQ(log_.count("✅ 从用户主页检测到直播，房间号: 7391234567, 昵称: 晚风电台"), 1);
}

}  // namespace
}  // namespace ombrix::douyin
