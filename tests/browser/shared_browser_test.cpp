#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "browser_test_support.h"
#include "core/browser/shared_browser.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/stream_data.h"
#include "support/fake_douyin.h"
#include "support/process_tree.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The default idle end is long, so the browser does not end between the probes of one test. The
// idle test passes 1 s instead. The settings function captures the configuration by value and can
// be called after this helper has returned.
SharedBrowserOptions optionsFor(const test::FakeDouyin& fake, std::chrono::milliseconds idleEnd = 60s) {
  SharedBrowserOptions options;
  config::Config config = fake.config();
  options.settings = [config] { return settingsFromConfig(config); };
  options.maxProbes = 2;
  options.idleEnd = idleEnd;
  return options;
}

// Sets only the two times and leaves whatever else a plan holds at its defaults. Tests that need a
// shorter limit change the copy they get.
ReadPlan quickPlan() {
  ReadPlan plan;
  plan.limit = 60s;  // generous: only keeps a broken run from hanging
  plan.settle = 3s;
  return plan;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has exited but
// has not been reaped still exists in this sense, so true means it was also collected. The check
// after the loop decides, so a process that ends right at the bound still counts as gone.
bool endsWithin(int pid, std::chrono::seconds bound) {
  auto until = Clock::now() + bound;
  while (::kill(pid, 0) == 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
  return ::kill(pid, 0) != 0;
}

// Probes one after another read in one kept page, whose cookies do not pass on.
TEST(SharedBrowser, ProbesShareOneBrowserAndOneKeptPageButNoCookies) {
  test::FakeDouyin fake;
  fake.route("www.douyin.com", "/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "probe=first; Path=/; Secure");
    res.set_content("<html><body>set</body></html>", "text/html");
  });
  fake.route("www.douyin.com", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    // The brackets make an absent cookie visible: without the header the value is an empty string
    // and the page reads cookie=[], while a cookie passed on would give cookie=[probe=first].
    res.set_content("<html><body>cookie=[" + req.get_header_value("Cookie") + "]</body></html>",
                    "text/html");
  });
  SharedBrowser shared(optionsFor(fake));

  auto first = shared.render({}, test::FakeDouyin::url("www.douyin.com", "/set"), quickPlan());
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto pid = shared.browserPid();
  ASSERT_TRUE(pid.has_value());

  auto second = shared.render({}, test::FakeDouyin::url("www.douyin.com", "/echo"), quickPlan());
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_NE(second->find("cookie=[]"), std::string::npos) << *second;
  EXPECT_EQ(shared.browserPid(), pid) << "the second probe started a browser of its own";

  auto third = shared.render({}, test::FakeDouyin::url("www.douyin.com", "/echo"), quickPlan());
  ASSERT_TRUE(third.ok()) << third.error().message();
  // Counted after three renders, when none is running, so what is still open is what the browser
  // keeps between probes.
  auto open = shared.openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->contexts, 1) << "one page kept, not one per probe";
  EXPECT_EQ(open->pages, 1);
}

// A probe's browser context opens a window of its own; the browser makes no address bar
// popup ready in it (a renderer of its own, tens of MB, for each context).
TEST(SharedBrowser, AProbesWindowHasNoRendererOfTheBrowsersOwnUi) {
  test::FakeDouyin fake;
  fake.page("www.douyin.com", "/ok", "<html><body>fine</body></html>");
  SharedBrowser shared(optionsFor(fake));
  auto read = shared.render({}, test::FakeDouyin::url("www.douyin.com", "/ok"), quickPlan());
  ASSERT_TRUE(read.ok()) << read.error().message();
  auto pid = shared.browserPid();
  ASSERT_TRUE(pid.has_value());
  int renderers = 0;
  for (const test::ProcessEntry& p : test::descendantsOf(*pid, test::listProcesses())) {
    const std::string command = test::commandLine(p.pid);
    if (command.find("--type=renderer") == std::string::npos) continue;
    ++renderers;
    EXPECT_EQ(command.find("--top-chrome-webui"), std::string::npos) << command;
  }
  EXPECT_GE(renderers, 1);  // the probe's own
}

TEST(SharedBrowser, ABrowserKilledMidProbeFailsThatProbeAndTheNextStartsAFreshOne) {
  test::FakeDouyin fake;
  fake.stall("www.douyin.com", "/stall", "text/html");
  fake.page("www.douyin.com", "/ok", "<html><body>fine</body></html>");
  SharedBrowser shared(optionsFor(fake));

  // The render blocks on the stalled page, so it needs a thread of its own while this one finds
  // the pid and kills the process.
  auto probe = std::async(std::launch::async, [&] {
    return shared.render({}, test::FakeDouyin::url("www.douyin.com", "/stall"), quickPlan());
  });
  std::optional<int> pid;
  // The browser is started by the render on the other thread, so the pid shows up only after a
  // while. Polling stops at the first pid or after 60 s, and the assertion below tells the two
  // apart.
  for (auto until = Clock::now() + 60s; !pid && Clock::now() < until; std::this_thread::sleep_for(50ms)) {
    pid = shared.browserPid();
  }
  ASSERT_TRUE(pid.has_value());
  // A pid exists before the page is asked for. The extra half second lets the probe get on to the
  // stalled load, so that the kill meets it at work.
  std::this_thread::sleep_for(500ms);
  ::kill(*pid, SIGKILL);
  auto failed = probe.get();
  EXPECT_FALSE(failed.ok());

  auto next = shared.render({}, test::FakeDouyin::url("www.douyin.com", "/ok"), quickPlan());
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_NE(next->find("fine"), std::string::npos);
  // The dead browser's pid is still in the variable, so a different value shows that the second
  // render got a new process.
  EXPECT_NE(shared.browserPid(), pid);
}

TEST(SharedBrowser, CancellingEndsWaitingAndRunningProbesAndAnIdleBrowserEnds) {
  test::FakeDouyin fake;
  fake.stall("www.douyin.com", "/stall", "text/html");
  SharedBrowserOptions options = optionsFor(fake, 1s);
  options.maxProbes = 1;
  SharedBrowser shared(options);
  // With an idle end of 1 s the browser would be gone before the check that follows the 2 s sleep
  // below. The hold has to be in place before the probes end and the idle time begins.
  shared.hold(true);

  // One token serves both renders, so a single cancel must reach the probe that is running and the
  // one still waiting for the slot. The futures are declared after the token and the browser and
  // are therefore destroyed first. As they come from std::async, their destructors wait for the
  // renders, so a failed assertion does not pull these objects away from a running thread.
  utils::CancelToken stop;
  // One probe holds the only slot on a page that never loads; the other waits for it.
  auto running = std::async(std::launch::async, [&] {
    return shared.render(stop, test::FakeDouyin::url("www.douyin.com", "/stall"), quickPlan());
  });
  auto waiting = std::async(std::launch::async, [&] {
    return shared.render(stop, test::FakeDouyin::url("www.douyin.com", "/stall"), quickPlan());
  });
  std::optional<int> pid;
  for (auto until = Clock::now() + 60s; !pid && Clock::now() < until; std::this_thread::sleep_for(50ms)) {
    pid = shared.browserPid();
  }
  ASSERT_TRUE(pid.has_value());
  std::this_thread::sleep_for(500ms);
  stop.cancel();
  // Both end long before the 60 s limit of their plans.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  // The message tells a cancelled probe from one that failed for another reason, such as its time
  // limit.
  EXPECT_EQ(running.get().error().message(), "cancelled");
  EXPECT_EQ(waiting.get().error().message(), "cancelled");
  // The slot must be given back on both ways out, after running and after only waiting. A count
  // left above zero would keep the single slot taken.
  EXPECT_EQ(shared.probesInFlight(), 0);

  // Held, the browser stays; let go and idle, it ends with its helpers.
  std::this_thread::sleep_for(2s);
  // Two seconds are twice the idle end, so without the hold the browser would have ended by now.
  EXPECT_EQ(shared.browserPid(), pid);
  shared.hold(false);
  EXPECT_TRUE(endsWithin(*pid, 30s));
  EXPECT_FALSE(shared.browserPid().has_value());
}

TEST(SharedBrowser, ABrowserThatStopsAnsweringIsReplacedWithinTwoProbes) {
  test::FakeDouyin fake;
  fake.page("www.douyin.com", "/ok", "<html><body>fine</body></html>");
  SharedBrowser shared(optionsFor(fake));
  const std::string page = test::FakeDouyin::url("www.douyin.com", "/ok");

  auto first = shared.render({}, page, quickPlan());
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto pid = shared.browserPid();
  ASSERT_TRUE(pid.has_value());

  // Alive but silent: every command, the context's creation first, goes unanswered.
  ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
  ReadPlan hung = quickPlan();
  // The limit bounds the wait for a browser that does not answer. The 60 s of the quick plan would
  // only make the test slow.
  hung.limit = 5s;  // how long the probe waits for it
  auto stuck = shared.render({}, page, hung);
  EXPECT_FALSE(stuck.ok());

  // The failed probe used up the first of the two tries, so this one must succeed, and on a new
  // process.
  auto next = shared.render({}, page, quickPlan());
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_NE(next->find("fine"), std::string::npos);
  EXPECT_NE(shared.browserPid(), pid);
  // A stopped process still dies of SIGKILL, while a SIGTERM stays pending until the process is
  // continued. A polite request alone would therefore leave it behind.
  EXPECT_TRUE(endsWithin(*pid, 30s)) << "the stopped browser was left running";
}

// The early read must give what the full wait gives.
TEST(SharedBrowser, ProbesReadEarlyWithTheAnswerOfTheFullWait) {
  test::FakeDouyin fake;
  fake.install();
  fake.fixture("www.douyin.com", "/user/live", "user_live.html");
  fake.fixture("www.douyin.com", "/user/offline", "user_offline.html");
  test::LiveRoomPageOptions room;
  room.nickname = "晚风电台";
  room.status = 2;
  fake.liveRoom("7391234567", room);
  // Only the shape of the page changes; name and status stay as set above, so both rooms must give
  // the same answer from different markup.
  room.shape2026 = true;
  fake.liveRoom("7391234568", room);
  SharedBrowser shared(optionsFor(fake));

  for (const char* path : {"/user/live", "/user/offline"}) {
    SCOPED_TRACE(path);
    std::string link = test::FakeDouyin::url("www.douyin.com", path);
    // Without options the probe does not use the shared browser and gives the reference answer.
    // The second call differs only in the browser it is handed.
    douyin::UserPageStatus full = douyin::CheckUserPageLiveStatus(link);
    douyin::ProbeOptions early;
    early.shared = &shared;
    douyin::UserPageStatus quick = douyin::CheckUserPageLiveStatus(link, early);
    // Two empty answers would also be equal, so the reference itself must have found data for the
    // comparisons to mean anything.
    EXPECT_FALSE(full.noData);
    EXPECT_EQ(quick.noData, full.noData);
    EXPECT_EQ(quick.live, full.live);
    EXPECT_EQ(quick.roomId, full.roomId);
    EXPECT_EQ(quick.nickname, full.nickname);
  }

  // The room of the first shape, then the one of 2026 that the pushed state gives.
  for (const char* path : {"/7391234567", "/7391234568"}) {
    SCOPED_TRACE(path);
    std::string roomLink = test::FakeDouyin::url("live.douyin.com", path);
    auto [fullRoom, fullName] = douyin::GetLiveRoomInfoByBrowser(roomLink);
    douyin::RoomProbeOptions early;
    early.shared = &shared;
    // A long settle time: only an early read comes back well before it.
    early.timings.settle = 40s;
    early.timings.limit = 60s;
    auto started = Clock::now();
    auto [quickRoom, quickName] = douyin::GetLiveRoomInfoByBrowser(roomLink, early);
    // The bound lies below the 40 s settle time. A probe that sat out the settle wait would need
    // at least 40 s, so less than 30 s shows an early read.
    EXPECT_LT(Clock::now() - started, 30s) << "read only after the full wait";
    EXPECT_EQ(fullName, "晚风电台");
    EXPECT_EQ(quickName, fullName);
    EXPECT_EQ(quickRoom.RoomInfo.Room.Status, fullRoom.RoomInfo.Room.Status);
    EXPECT_EQ(quickRoom.RoomInfo.Room.StreamUrl.HlsPullUrl, fullRoom.RoomInfo.Room.StreamUrl.HlsPullUrl);
  }
}

}  // namespace
}  // namespace ombrix::browser
