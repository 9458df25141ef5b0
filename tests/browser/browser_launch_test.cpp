// Whether the browser keeps its sandbox: the choice with the start stood in for, and the
// real Chromium as root, as another user, and with a sandbox that cannot start.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "browser_test_support.h"
#include "core/browser/browser_launch.h"
#include "platform/process.h"
#include "platform/privileges.h"
#include "support/temp_dir.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

const char* const kChromium = "/usr/bin/chromium";
// Only keeps a broken run from hanging; Chromium starts in about a second.
constexpr auto kLimit = 60s;
const char* const kRootLine = "以 root 身份运行，浏览器不使用沙箱启动";
const char* const kFallbackLine = "浏览器在沙箱中启动失败";

bool hasNoSandbox(int pid) {
  return (test::commandLine(pid) + " ").find(" --no-sandbox ") != std::string::npos;
}

TEST(BrowserLaunch, TheSwitchSetNeverTurnsTheSandboxOffByItself) {
  EXPECT_FALSE(headlessSwitches().value("no-sandbox").has_value());
}

TEST(BrowserLaunch, SandboxedUnlessRootWithOneRetryWithoutWhenTheSandboxedStartFails) {
  struct Case {
    const char* name;
    bool root;
    bool callerAsksNoSandbox;  // a switch set that already holds --no-sandbox
    bool sandboxedStarts;
    bool unsandboxedStarts;
    bool cancelledDuringStart;
    std::vector<bool> attemptsWithNoSandbox;
    bool ok;
    int rootLines;
    int fallbackLines;
  };
  const std::vector<Case> cases = {
      {"root", true, false, false, true, false, {true}, true, 1, 0},
      {"root, the start fails", true, false, true, false, false, {true}, false, 1, 0},
      {"user, the sandbox starts", false, false, true, true, false, {false}, true, 0, 0},
      {"user, the sandbox fails", false, false, false, true, false, {false, true}, true, 0, 1},
      {"user, both starts fail", false, false, false, false, false, {false, true}, false, 0, 1},
      {"user, a switch set with --no-sandbox", false, true, true, true, false, {false}, true, 0, 0},
      {"user, cancelled during the start", false, false, false, true, true, {false}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    utils::CancelToken token;
    std::vector<bool> attempts;
    SwitchSet switches = headlessSwitches();
    if (c.callerAsksNoSandbox) switches.set("no-sandbox");
    // The choice never looks inside the browser it gets, so a stand-in start that
    // "succeeds" hands back an empty one.
    StartOnce start = [&](const SwitchSet& s) -> Result<std::unique_ptr<BrowserProcess>> {
      EXPECT_TRUE(s.value("headless").has_value()) << "the other switches stay";
      bool noSandbox = s.value("no-sandbox").has_value();
      attempts.push_back(noSandbox);
      if (c.cancelledDuringStart) token.cancel();
      if (noSandbox ? c.unsandboxedStarts : c.sandboxedStarts) {
        return std::unique_ptr<BrowserProcess>();
      }
      return Error("the browser gave no answer: the browser closed the pipe");
    };

    auto result = launchBrowser(switches, c.root, token, start);

    EXPECT_EQ(attempts, c.attemptsWithNoSandbox);
    EXPECT_EQ(result.ok(), c.ok);
    if (c.cancelledDuringStart) {
      EXPECT_EQ(result.error().message(), "cancelled");
    }
    EXPECT_EQ(log.count(kRootLine), c.rootLines);
    EXPECT_EQ(log.count(kFallbackLine), c.fallbackLines);
    if (c.fallbackLines == 1) {
      EXPECT_NE(log.first(kFallbackLine).find("the browser closed the pipe"), std::string::npos)
          << "the line says why";
    }
  }
}

TEST(BrowserLaunch, AsRootChromiumRunsWithoutItsSandbox) {
  test::LogCapture log;
  utils::CancelToken token = utils::CancelToken().childWithTimeout(kLimit);
  // As root (as in the CI container) the plain launch; for another user the same choice
  // made for root, with the real Chromium either way.
  auto browser = platform::runningAsRoot()
                     ? launchBrowser(kChromium, headlessSwitches(), token)
                     : launchBrowser(headlessSwitches(), true, token, startOnce(kChromium, token));
  ASSERT_TRUE(browser.ok()) << browser.error().message();
  EXPECT_TRUE(hasNoSandbox(browser.value()->pid())) << test::commandLine(browser.value()->pid());
  EXPECT_EQ(log.count(kRootLine), 1);
  EXPECT_EQ(log.count(kFallbackLine), 0);
  EXPECT_EQ(log.count("🌐 启动浏览器"), 1) << "one start, no retry";
}

TEST(BrowserLaunch, AChromiumWhoseSandboxCannotStartIsStartedAgainWithoutIt) {
  test::TempDir dir;
  // What a kernel without user namespaces does to Chromium: it ends at once unless told
  // to run without its sandbox.
  const std::string chrome = dir.file("chrome");
  test::writeText(chrome, std::string("#!/bin/sh\n"
                                      "for a in \"$@\"; do [ \"$a\" = --no-sandbox ] && exec ") +
                              kChromium + " \"$@\"; done\n"
                              "echo 'No usable sandbox!' >&2\nexit 1\n");
  std::filesystem::permissions(chrome, std::filesystem::perms::owner_all);
  test::LogCapture log;
  utils::CancelToken token = utils::CancelToken().childWithTimeout(kLimit);

  auto browser = launchBrowser(headlessSwitches(), false, token, startOnce(chrome, token));

  ASSERT_TRUE(browser.ok()) << browser.error().message();
  EXPECT_TRUE(hasNoSandbox(browser.value()->pid())) << test::commandLine(browser.value()->pid());
  EXPECT_EQ(log.count(kFallbackLine), 1);
  EXPECT_EQ(log.count(kRootLine), 0);
  EXPECT_EQ(log.count("🌐 启动浏览器"), 2);
  // It answers: the retried browser is the one handed out.
  EXPECT_TRUE(browser.value()->client().call(token, "Browser.getVersion").ok());
}

// Chromium refuses its sandbox to root, so as root this case runs itself again as the
// user "nobody", whose browser must keep the sandbox.
Status runThisCaseAsNobody() {
  test::TempDir home;
  std::filesystem::permissions(home.path(), std::filesystem::perms::all);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  platform::SpawnOptions options;
  options.argv = {"/usr/bin/env", "HOME=" + home.str(), "setpriv", "--reuid=65534",
                  "--regid=65534", "--clear-groups", self,
                  "--gtest_filter=BrowserLaunch.ForAnotherUserChromiumKeepsItsSandbox"};
  options.stdoutTo = platform::Output::kPipe;
  options.stderrTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return child.error();
  platform::PipeEnd out = child->takeStdout();
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = out.readSome(buf, sizeof buf);
    if (!n.ok() || n.value() == 0) break;
    text.append(buf, n.value());
  }
  platform::ExitStatus status = child->wait();
  if (!status.success() || text.find("[  PASSED  ] 1 test") == std::string::npos) {
    return Error("as nobody: " + status.describe() + "\n" + text);
  }
  return std::nullopt;
}

TEST(BrowserLaunch, ForAnotherUserChromiumKeepsItsSandbox) {
  if (platform::runningAsRoot()) {
    Status asNobody = runThisCaseAsNobody();
    EXPECT_FALSE(asNobody.has_value()) << asNobody->message();
    return;
  }
  test::LogCapture log;
  utils::CancelToken token = utils::CancelToken().childWithTimeout(kLimit);
  auto browser = launchBrowser(kChromium, headlessSwitches(), token);
  ASSERT_TRUE(browser.ok()) << browser.error().message();
  const int pid = browser.value()->pid();
  EXPECT_FALSE(hasNoSandbox(pid)) << test::commandLine(pid);
  EXPECT_EQ(log.count(kFallbackLine), 0) << "the sandboxed start failed on this machine";
  EXPECT_EQ(log.count(kRootLine), 0);

  // A page's renderer runs under the sandbox's system-call filter (seccomp mode 2),
  // which --no-sandbox leaves off. A renderer turns it on as it starts, so the check
  // waits for that.
  auto page = browser.value()->client().call(token, "Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(page.ok()) << page.error().message();
  auto renderers = [&] {
    std::map<int, std::string> seccomp;
    for (const test::ProcessEntry& e : test::descendantsOf(pid, test::listProcesses())) {
      if (test::commandLine(e.pid).find("--type=renderer") != std::string::npos) {
        seccomp[e.pid] = test::statusField(e.pid, "Seccomp");
      }
    }
    return seccomp;
  };
  auto allFiltered = [](const std::map<int, std::string>& seccomp) {
    return !seccomp.empty() && std::all_of(seccomp.begin(), seccomp.end(),
                                           [](const auto& r) { return r.second == "2"; });
  };
  std::map<int, std::string> seen = renderers();
  for (auto until = std::chrono::steady_clock::now() + kLimit;
       !allFiltered(seen) && std::chrono::steady_clock::now() < until; seen = renderers()) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(seen.empty()) << "no renderer came up";
  for (const auto& [renderer, mode] : seen) {
    EXPECT_EQ(mode, "2") << test::commandLine(renderer);
  }
}

}  // namespace
}  // namespace ombrix::browser
