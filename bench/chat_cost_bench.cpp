// What the chat of a recording costs: ten broadcasts at once, each recorded by the real
// ffmpeg from a local live stream, the real Chromium loading each room's fake live page
// for the signed address of its fake chat channel, the program keeping the channel from
// there (heartbeats, acknowledgements), the channel sending a steady mix of
// comments, members, likes, gifts and viewer counts. One sitting, phase after phase:
// chat off, then chat on at each rate. Per phase, after every broadcast is recorded (and
// its chat connected) and a warm-up:
//   CPU     utime+stime over the window of this process (the program and the fakes it
//           hosts) and of the browser's tree (with what it collected of its children),
//           in cores;
//   memory  PSS (smaps_rollup) of this process and of the browser's tree, the mean of
//           samples over the window;
//   reads   the request budget's count and every request the fake Douyin answered, by
//           path.
// The chat's cost per broadcast is (on - off) / 10. The fakes run in this process: the
// channel's sending is in the "on" figures (an upper bound of the program's part).
// Not a test.
//
//   chat_cost_bench [seconds per phase] [rates...]   (defaults: 180, 20 100 messages/s a room)
//   --light   the room page without its weight (the bundle and the drawn chat list)
//   --on      the chat-on phases only (against the figures of an earlier "off")

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/push_frames.h"
#include "core/detector_test_support.h"
#include "support/chat_room_script.h"
#include "support/fake_douyin.h"
#include "support/fake_push_server.h"
#include "support/live_hls_stream.h"
#include "support/process_tree.h"

namespace {

using namespace ombrix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBroadcasts = 10;
// Frames a second on each room's channel (the messages of a second spread over them).
constexpr int kFramesPerSecond = 5;

// utime+stime (+ cutime+cstime when `children`) of `pid`, in seconds; 0 when gone.
double cpuSecondsOf(int pid, bool children) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i == 14 || i == 15 || (children && i >= 16)) ticks += std::atoll(field.c_str());
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The browser and every process below it.
std::vector<int> browserTree(int browserPid) {
  std::vector<int> out{browserPid};
  for (const test::ProcessEntry& p : test::descendantsOf(browserPid, test::listProcesses())) out.push_back(p.pid);
  return out;
}

// CPU seconds of the browser's tree so far, each process with what it collected of its
// children (a renderer that ended is in its parent's figure).
double browserCpuSeconds(int browserPid) {
  if (browserPid <= 0) return 0;
  double seconds = 0;
  for (int pid : browserTree(browserPid)) seconds += cpuSecondsOf(pid, true);
  return seconds;
}

long long browserPssKb(int browserPid) {
  if (browserPid <= 0) return 0;
  long long kb = 0;
  for (int pid : browserTree(browserPid)) kb += test::pssKb(pid);
  return kb;
}

// The weight of Douyin's live page beside its chat client: a script bundle of data, and
// the chat list the page draws (a row for each message, the latest 200 kept), fed by
// the page's own socket.
std::string pageWeight(int messagesPerFrame) {
  std::string out = "<ul id=\"chatlist\"></ul><script>var bundleData = [";
  const std::size_t start = out.size();
  for (int i = 0; out.size() - start < 1500 * 1024; ++i) {
    out += "{\"gift_id\":" + std::to_string(1000 + i) + ",\"name\":\"礼物 lorem ipsum\",\"diamond\":" +
           std::to_string(i * 7 % 997) + ",\"icon\":\"https://p3-webcast.douyinpic.com/img/" + std::to_string(i) +
           ".png\"},";
  }
  out += "{}];\nvar NativeSocket = window.WebSocket;\n"
         "window.WebSocket = function (url) {\n"
         "  var ws = new NativeSocket(url), list = document.getElementById('chatlist');\n"
         "  ws.addEventListener('message', function () {\n"
         "    for (var i = 0; i < " + std::to_string(messagesPerFrame) + "; i++) {\n"
         "      var li = document.createElement('li'); li.className = 'chat-row';\n"
         "      var name = document.createElement('span'); name.textContent = '观众' + i + '：';\n"
         "      var text = document.createElement('span'); text.textContent = '主播好 ' + Date.now();\n"
         "      li.appendChild(name); li.appendChild(text); list.appendChild(li);\n"
         "      if (list.childNodes.length > 200) list.removeChild(list.firstChild);\n"
         "    }\n"
         "  });\n"
         "  return ws;\n"
         "};\n"
         "</script>";
  return out;
}

// The page's own requests to the site's API, at its load and then every 20 s (the
// audience ranking): none must reach the site. The chat's own first fetch is under
// /webcast/im/.
const char* kPageRequests =
    "<script>"
    "fetch('/webcast/im/fetch/?aid=6383&room_id=7480000000000000001').catch(function () {});"
    "fetch('/webcast/room/web/enter/?aid=6383&web_rid=1').catch(function () {});"
    "fetch('/webcast/user/me/?aid=6383').catch(function () {});"
    "setInterval(function () { fetch('/webcast/ranklist/audience/?aid=6383').catch(function () {}); }, 20000);"
    "</script>";

// A steady mix, by the message's number: half comments, members, likes, a gift,
// viewer counts.
test::TestPushMessage nthMessage(std::uint64_t n) {
  static const char* kNames[] = {"爱吃火锅的小王", "深夜电台", "momo", "一只猫🐱", "路人甲乙丙", "用户7429183"};
  static const char* kTexts[] = {"主播好", "这个价格真的可以吗？", "666666", "来了来了", "哈哈哈哈哈哈哈",
                                 "主播唱一首《晴天》吧", "第一次来，关注了", "[比心][比心]"};
  const std::uint64_t user = 90000 + n % 5000;
  const std::string name = kNames[n % 6];
  test::TestPushMessage m;
  switch (n % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
      m = test::chatMessage(user, name, kTexts[n % 8]);
      break;
    case 10: case 11: case 12: case 13:
      m = test::memberMessage(user, name);
      break;
    case 14: case 15: case 16:
      m = test::likeMessage(user, name, 1 + n % 15);
      break;
    case 17:
      m = test::giftMessage(user, name, "小心心", 1 + n % 10);
      break;
    default:
      m = test::viewersMessage(static_cast<std::int64_t>(1200 + n % 300));
  }
  m.msgId = static_cast<std::int64_t>(7400000000000000000ULL + n);
  return m;
}

// Sends `perSecond` messages a second to every room's channel, in kFramesPerSecond
// frames, each asking for an acknowledgement, until stopped.
class ChatTraffic {
 public:
  ChatTraffic(test::FakePushServer& push, int perSecond) : push_(push), perSecond_(perSecond) {
    thread_ = std::thread([this] { run(); });
  }
  ~ChatTraffic() {
    stop_ = true;
    thread_.join();
  }
  [[nodiscard]] std::uint64_t sent() const { return messages_; }

 private:
  void run() {
    const auto period = std::chrono::milliseconds(1000 / kFramesPerSecond);
    auto next = Clock::now();
    std::uint64_t logId = 1000;
    while (!stop_) {
      std::vector<test::TestPushMessage> batch;
      for (int i = 0; i < perSecond_ / kFramesPerSecond; ++i) batch.push_back(nthMessage(messages_++));
      ++logId;
      push_.send(test::pushFrame(batch, {.logId = logId, .needAck = true}), logId, true);
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  test::FakePushServer& push_;
  const int perSecond_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> messages_{0};
  std::thread thread_;  // last
};

struct PhaseFigures {
  bool ok = false;
  std::string failure;
  double window = 0;          // seconds measured
  double selfCores = 0;       // this process
  double browserCores = 0;    // the browser's tree
  double selfPssMb = 0;
  double selfFirstMb = 0, selfLastMb = 0;  // the first and last samples of the window
  double heapFirstMb = 0, heapLastMb = 0;  // the heap's bytes in use, likewise
  double browserPssMb = 0;
  long long browserProcesses = 0;
  std::int64_t budgetCounted = 0;
  int roomPageHits = 0;       // of the ten rooms' pages
  std::int64_t windowCounted = 0;  // budget reads within the window
  int restarts = 0;           // recordings started again (a stall, a broken stream)
  std::map<std::string, int> otherHits;  // every other path the fake answered
  double writtenPerRoom = 0;  // .jsonl lines a room, mean
  double sentPerRoom = 0;     // messages sent to each room's channel in the phase
  int refusedOrLost = 0;      // log lines of a refused or lost channel
};

std::string roomId(int i) { return "73000009" + std::to_string(10 + i); }

PhaseFigures runPhase(bool chat, int perSecond, bool light, int seconds) {
  PhaseFigures f;
  test::FakeDouyin fake;
  std::mutex hitsMutex;
  std::map<std::string, int> hits;
  fake.onAnswer([&](const std::string& host, const httplib::Request& request, const httplib::Response&) {
    std::lock_guard lock(hitsMutex);
    ++hits[host + request.path];
  });
  test::FakePushServer push(fake.certificate(), {});
  // A stream of its own for each broadcast, as each streamer's is.
  std::vector<std::unique_ptr<test::LiveHlsStream>> live;
  config::Config config = fake.config();
  push.addTo(config);
  config.recording.chat = chat;
  config::setCurrent(config);
  test::DetectorHarness h({});
  DetectorTimings t;
  t.monitorPass = 300ms;
  t.probe.room = douyin::RoomProbeTimings{30s, 300ms};
  h.detector().setTimings(t);
  h.settings(0, "ts");
  std::vector<Streamer> streamers;
  for (int i = 0; i < kBroadcasts; ++i) {
    test::LiveRoomPageOptions page;
    page.nickname = "弹幕主播" + std::to_string(i);
    live.push_back(std::make_unique<test::LiveHlsStream>());
    page.hlsFullHd = page.hlsHd = live.back()->url();
    page.bodyEnd = (light ? std::string() : pageWeight(perSecond / kFramesPerSecond)) + kPageRequests +
                   test::chatClientScript({.roomId = "74800000000000000" + std::to_string(10 + i)});
    fake.liveRoom(roomId(i), page);
    streamers.push_back(test::streamerRecord(std::to_string(i + 1), page.nickname,
                                             "https://live.douyin.com/" + roomId(i)));
  }
  {
    std::unique_lock lock(h.app().mutex);
    h.app().streamers = streamers;
  }
  ChatTraffic traffic(push, perSecond);
  if (h.app().StartDetection()) {
    f.failure = "detection did not start";
    return f;
  }
  auto allRecording = [&] {
    for (int i = 0; i < kBroadcasts; ++i) {
      if (h.statusOf(std::to_string(i + 1)) != "recording") return false;
    }
    return !chat || push.connected() == kBroadcasts;
  };
  if (!test::eventually(allRecording, 240s)) {
    f.failure = "not every broadcast was recorded" + std::string(chat ? " with its chat" : "") + " (" +
                std::to_string(push.connected()) + " on the channel)";
    h.app().detector->Stop();
    return f;
  }
  std::this_thread::sleep_for(20s);  // warm-up: the pages' loads and the first slices

  auto browserPid = [&] { return h.app().sharedBrowser().browserPid().value_or(0); };
  const int pid0 = browserPid();
  const double self0 = cpuSecondsOf(::getpid(), false);
  const double browser0 = browserCpuSeconds(pid0);
  const std::uint64_t sent0 = traffic.sent();
  const std::int64_t counted0 = h.app().budget().counted();
  const auto start = Clock::now();
  double selfPss = 0, browserPss = 0;
  long long processes = 0;
  int samples = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    std::this_thread::sleep_for(std::min<std::chrono::seconds>(10s, std::chrono::seconds(seconds)));
    // What the heap holds free (from the phase before, in this process) is given back
    // first: the figure is what is in use.
    ::malloc_trim(0);
    const double self = static_cast<double>(test::pssKb(::getpid()));
    const double heap = static_cast<double>(::mallinfo2().uordblks) / 1024.0 / 1024.0;
    selfPss += self;
    if (samples == 0) {
      f.selfFirstMb = self / 1024.0;
      f.heapFirstMb = heap;
    }
    f.selfLastMb = self / 1024.0;
    f.heapLastMb = heap;
    browserPss += static_cast<double>(browserPssKb(browserPid()));
    processes = std::max<long long>(processes, pid0 > 0 ? static_cast<long long>(browserTree(pid0).size()) : 0);
    ++samples;
  }
  f.window = std::chrono::duration<double>(Clock::now() - start).count();
  f.selfCores = (cpuSecondsOf(::getpid(), false) - self0) / f.window;
  f.browserCores = (browserCpuSeconds(pid0) - browser0) / f.window;
  if (browserPid() != pid0) f.failure = "the browser was replaced during the window";
  f.selfPssMb = selfPss / samples / 1024.0;
  f.browserPssMb = browserPss / samples / 1024.0;
  f.browserProcesses = processes;
  f.sentPerRoom = static_cast<double>(traffic.sent() - sent0);
  f.ok = f.failure.empty();
  for (int i = 0; i < kBroadcasts; ++i) {
    if (h.statusOf(std::to_string(i + 1)) != "recording") f.failure = "a broadcast stopped recording";
  }

  f.budgetCounted = h.app().budget().counted();
  f.windowCounted = f.budgetCounted - counted0;
  f.restarts = h.log().count("开始录制 ==========") - kBroadcasts;
  {
    std::lock_guard lock(hitsMutex);
    for (const auto& [path, n] : hits) {
      bool room = false;
      for (int i = 0; i < kBroadcasts; ++i) room = room || path == "live.douyin.com/" + roomId(i);
      if (room) {
        f.roomPageHits += n;
      } else {
        f.otherHits[path] = n;
      }
    }
  }
  // The chat written in the window's phase: .jsonl lines of every room.
  std::size_t lines = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(h.saveRoot().path())) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path());
    lines += static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
  f.writtenPerRoom = static_cast<double>(lines) / kBroadcasts;
  f.refusedOrLost = h.log().count("弹幕通道不可用") + h.log().count("弹幕连接中断");
  h.app().detector->Stop();
  return f;
}

void printPhase(const char* name, const PhaseFigures& f) {
  if (!f.failure.empty() && !f.ok) {
    std::printf("%-22s FAILED: %s\n", name, f.failure.c_str());
    return;
  }
  std::printf("%-22s %7.3f %7.3f %7.3f | %8.1f %8.1f %8.1f %5lld | %6lld %6lld %5d | %9.0f %9.0f %4d %4d%s\n", name,
              f.selfCores, f.browserCores, f.selfCores + f.browserCores, f.selfPssMb, f.browserPssMb,
              f.selfPssMb + f.browserPssMb, f.browserProcesses, static_cast<long long>(f.budgetCounted),
              static_cast<long long>(f.windowCounted), f.roomPageHits, f.sentPerRoom, f.writtenPerRoom,
              f.refusedOrLost, f.restarts, f.failure.empty() ? "" : ("  (" + f.failure + ")").c_str());
  std::printf("%24sprogram PSS %.1f -> %.1f MB over the window, its heap in use %.1f -> %.1f MB\n", "",
              f.selfFirstMb, f.selfLastMb, f.heapFirstMb, f.heapLastMb);
  for (const auto& [path, n] : f.otherHits) std::printf("%24s%s: %d\n", "", path.c_str(), n);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool light = false;
  bool onOnly = false;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--light") {
      light = true;
      it = args.erase(it);
    } else if (*it == "--on") {
      onOnly = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const int seconds = !args.empty() ? std::max(10, std::atoi(args[0].c_str())) : 180;
  std::vector<int> rates;
  for (std::size_t i = 1; i < args.size(); ++i) rates.push_back(std::max(kFramesPerSecond, std::atoi(args[i].c_str())));
  if (rates.empty()) rates = {20, 100};
  log::setEchoToStdout(false);

  std::printf("%d broadcasts at once, real ffmpeg and Chromium, %d s measured a phase after a 20 s warm-up; "
              "room page %s\n", kBroadcasts, seconds, light ? "light" : "with its weight (1.5 MB bundle, drawn chat list)");
  std::printf("%-22s %7s %7s %7s | %8s %8s %8s %5s | %6s %6s %5s | %9s %9s %4s %4s\n", "phase", "prog", "browser",
              "cores", "prog MB", "brw MB", "PSS MB", "procs", "budget", "in win", "room", "sent/room", "lines/rm",
              "lost", "rest");
  PhaseFigures off;
  if (!onOnly) {
    off = runPhase(false, rates.front(), light, seconds);
    printPhase("chat off", off);
  }
  for (int rate : rates) {
    const PhaseFigures on = runPhase(true, rate, light, seconds);
    const std::string name = "chat on, " + std::to_string(rate) + "/s a room";
    printPhase(name.c_str(), on);
    if (on.ok && off.ok) {
      std::printf("%-22s %7.4f core, %6.1f MB a broadcast; budget +%.1f, room pages +%.1f a broadcast\n",
                  "  per broadcast", (on.selfCores + on.browserCores - off.selfCores - off.browserCores) / kBroadcasts,
                  (on.selfPssMb + on.browserPssMb - off.selfPssMb - off.browserPssMb) / kBroadcasts,
                  static_cast<double>(on.budgetCounted - off.budgetCounted) / kBroadcasts,
                  static_cast<double>(on.roomPageHits - off.roomPageHits) / kBroadcasts);
      std::fflush(stdout);
    }
  }
  return 0;
}
