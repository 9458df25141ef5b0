// Go-live to the first recorded byte over a long list, with and without the follow feed:
// the App and its detector at the defaults (15 s interval, one page request a second,
// follow_feed_interval 10 s) against the fake Douyin at its JSON doors, N streamers (half
// live-room links, half user pages), none live but the go-lives of a seeded script spread
// over the streamers and the period; each room stays live until its recording has bytes
// on disk (a few seconds more) and the real ffmpeg records it from the fake's HLS stream.
// The script starts once every streamer has been checked once.
//
//   detector_bench feed before|after|mixed [--shown] [N] [minutes] [go-lives] [seed]
//                                            default 300 streamers, 30 min, 40 go-lives, seed 1
//       before: no login in douyin_cookie, so no feed (what the program did before it)
//       after:  a login, and the fake's account follows every streamer
//       mixed:  a login, and every third streamer (2, 5, 8, ...) is not followed
//       --shown: the feed has shown every followed streamer in an earlier run (its
//                data/follow_feed.json lists them), as after the program has run a while
//
// Go-live to first byte: from the moment the fake's room answers live to the first
// moment a file of that streamer's recording has bytes (the save folder looked at every
// 100 ms). Requests a second: every request the fake got over the scripted period.

#include "detector_bench_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app.h"
#include "core/config/config.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/follow_feed_answers.h"
#include "support/hls_stream.h"
#include "support/temp_dir.h"

namespace ombrix::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Follow { kNone, kAll, kTwoThirds };

struct FeedBenchOptions {
  Follow follow = Follow::kNone;
  int streamers = 300;
  int minutes = 30;
  int goLives = 40;
  unsigned seed = 1;
  bool shown = false;
};

// A go-live of the script: the streamer, and when, in seconds after the script's start.
struct ScriptedGoLive {
  int streamer = 0;
  double at = 0;
};

// What became of one go-live.
struct GoLive {
  ScriptedGoLive scripted;
  std::optional<Clock::time_point> wentLive;
  std::optional<Clock::time_point> firstByte;
  bool over = false;  // the room is offline again
};

constexpr auto kHoldAfterFirstByte = 5s;
constexpr auto kGiveUp = 15min;  // a go-live not recorded by then counts as missed
constexpr auto kFirstRoundBound = 20min;

std::string nameOf(int i) { return "主播" + std::to_string(i); }
bool isUserPage(int i) { return i % 2 == 1; }
std::string linkRoomOf(int i) { return std::to_string(7320000000LL + i); }
std::string secUidOf(int i) { return "MS4wLjABAAAA-feed-bench-" + std::to_string(i); }
// The room a user page's streamer broadcasts in.
std::string userRoomOf(int i) { return std::to_string(7340000000LL + i); }

bool followed(const FeedBenchOptions& o, int i) {
  return o.follow == Follow::kAll || (o.follow == Follow::kTwoThirds && i % 3 != 2);
}

// Distinct streamers at times drawn evenly over the period, in the order they go live.
std::vector<ScriptedGoLive> script(const FeedBenchOptions& o) {
  std::mt19937 random(o.seed);
  std::vector<int> who(static_cast<std::size_t>(o.streamers));
  std::iota(who.begin(), who.end(), 0);
  std::shuffle(who.begin(), who.end(), random);
  std::uniform_real_distribution<double> when(0.0, o.minutes * 60.0);
  std::vector<ScriptedGoLive> out;
  for (int g = 0; g < std::min(o.goLives, o.streamers); ++g) out.push_back({who[static_cast<std::size_t>(g)], when(random)});
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return out;
}

// The streamer at every door: a room link's web/enter, a user's profile and their room.
test::DoorRoomOptions doorOf(int i, bool live, const std::string& hls) {
  test::DoorRoomOptions d;
  d.nickname = nameOf(i);
  d.status = live ? 2 : 4;
  d.roomId = std::to_string(7500000000000000000LL + i);
  d.secUid = secUidOf(i);
  if (isUserPage(i)) {
    d.webRid = userRoomOf(i);
    d.uniqueId = "benchid" + std::to_string(i);
  } else {
    d.webRid = linkRoomOf(i);
  }
  if (live) d.hlsFullHd = d.hlsHd = d.flvFullHd = d.flvHd = hls;
  return d;
}

test::FeedAccount feedAccountOf(int i) {
  const test::DoorRoomOptions d = doorOf(i, true, "");
  test::FeedAccount a;
  a.webRid = d.webRid;
  a.roomId = d.roomId;
  a.ownerId = std::to_string(100000000LL + i);
  a.secUid = d.secUid;
  a.nickname = d.nickname;
  a.uniqueId = d.uniqueId;
  return a;
}

// Nearest-rank percentile; NaN for no values.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Requests a second between `from` and `to`, and the most over any stretch of `window`.
std::pair<double, double> requestRates(std::vector<Clock::time_point> times, Clock::time_point from,
                                       Clock::time_point to, Clock::duration window) {
  std::erase_if(times, [&](Clock::time_point t) { return t < from || t > to; });
  std::sort(times.begin(), times.end());
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; j < times.size(); ++j) {
    while (times[j] - times[i] > window) ++i;
    most = std::max(most, j - i + 1);
  }
  const double span = std::chrono::duration<double>(to - from).count();
  return {span > 0 ? static_cast<double>(times.size()) / span : 0.0,
          static_cast<double>(most) / std::chrono::duration<double>(window).count()};
}

// The streamers whose recordings have bytes on disk now (files named "<name>_<stamp>...").
std::vector<int> streamersWithBytes(const std::string& saveRoot) {
  std::vector<int> out;
  std::error_code ec;
  const std::string head = "主播";
  for (auto it = std::filesystem::recursive_directory_iterator(saveRoot, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    if (!file.starts_with(head) || it->file_size(ec) == 0 || ec) continue;
    out.push_back(std::atoi(file.c_str() + head.size()));
  }
  return out;
}

bool everyStreamerChecked(App& app) {
  std::unique_lock lock(app.mutex);
  return std::none_of(app.streamers.begin(), app.streamers.end(),
                      [](const Streamer& s) { return s.Status == "undetected"; });
}

const char* modeName(Follow f) {
  switch (f) {
    case Follow::kNone: return "before";
    case Follow::kAll: return "after";
    case Follow::kTwoThirds: return "mixed";
  }
  return "?";
}

void printFigures(const char* label, const std::vector<const GoLive*>& goLives) {
  std::vector<double> seconds;
  for (const GoLive* g : goLives) {
    if (g->firstByte) seconds.push_back(std::chrono::duration<double>(*g->firstByte - *g->wentLive).count());
  }
  std::printf("  %-28s go-lives %3zu, recorded %3zu; go-live to first byte median %6.1f s, p95 %6.1f s, max %6.1f s\n",
              label, goLives.size(), seconds.size(), percentile(seconds, 50), percentile(seconds, 95),
              percentile(seconds, 100));
}

int run(const FeedBenchOptions& o) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::FakeDouyin fake;
  test::DoorAnswers doors(fake);
  test::FollowFeedAnswers feed(fake);
  fake.gate().ban({.perSecond = 1.2});
  config::Config config = fake.config();
  if (o.follow != Follow::kNone) config.sys.DouyinCookie = std::string("ttwid=bench-ttwid; ") + test::FollowFeedAnswers::kLogin;
  config::setCurrent(config);  // before the App: its budget takes these settings
  // Some seconds of stream, copied in a few: each recording ends soon after it starts.
  test::HlsStream hls({.seconds = 10, .segmentDelay = 300ms});
  Storage storage(work.file("data/streamers.json"));
  auto app = std::make_unique<App>(storage);

  AppSettings settings = defaultSettings();
  settings.SavePath = work.file("video");
  settings.SliceDuration = 0;
  settings.RecordFormat = "ts";
  (void)app->UpdateSettings(settings);

  for (int i = 0; i < o.streamers; ++i) {
    doors.room(doorOf(i, false, ""));
    Streamer s;
    s.ID = std::to_string(20250101000000LL + i);
    s.Name = nameOf(i);
    s.Status = "undetected";
    s.RecordStrategy = "auto";
    s.Platform = "douyin";
    s.RecordMode = "video";
    if (isUserPage(i)) {
      const std::string path = "/user/" + secUidOf(i);
      s.URL = "https://www.douyin.com" + path;
      fake.userPage(path, nameOf(i), "");
    } else {
      s.URL = "https://live.douyin.com/" + linkRoomOf(i);
    }
    app->streamers.push_back(s);
  }

  if (o.shown && o.follow != Follow::kNone) {
    nlohmann::json shown = nlohmann::json::array();
    for (int i = 0; i < o.streamers; ++i) {
      if (followed(o, i)) shown.push_back(app->streamers[static_cast<std::size_t>(i)].ID);
    }
    test::writeText(work.file("data/follow_feed.json"), nlohmann::json{{"shown", shown}}.dump());
  }

  std::vector<GoLive> goLives;
  for (const ScriptedGoLive& s : script(o)) goLives.push_back({.scripted = s});
  std::printf("%s%s: N = %d, %zu go-lives over %d min (seed %u), %s\n", modeName(o.follow),
              o.shown ? " --shown" : "", o.streamers, goLives.size(), o.minutes, o.seed,
              o.follow == Follow::kNone ? "no login: no feed"
              : o.follow == Follow::kAll ? "every streamer followed"
                                          : "every third streamer not followed");
  std::fflush(stdout);

  const auto started = Clock::now();
  (void)app->StartDetection();
  while (!everyStreamerChecked(*app) && Clock::now() - started < kFirstRoundBound) std::this_thread::sleep_for(200ms);
  const auto scriptStart = Clock::now();
  std::printf("first round: %.0f s%s\n", std::chrono::duration<double>(scriptStart - started).count(),
              everyStreamerChecked(*app) ? "" : " (incomplete)");
  std::fflush(stdout);

  // The feed lists the followed streamers live now, the latest first.
  std::vector<int> liveFollowed;
  auto showFeed = [&] {
    std::vector<test::FeedAccount> accounts;
    for (auto it = liveFollowed.rbegin(); it != liveFollowed.rend(); ++it) accounts.push_back(feedAccountOf(*it));
    feed.live(std::move(accounts));
  };
  const std::string saveRoot = work.file("video");
  const auto periodEnd = scriptStart + std::chrono::minutes(o.minutes);
  for (;;) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - scriptStart).count();
    bool allOver = true;
    bool feedChanged = false;
    const std::vector<int> withBytes = streamersWithBytes(saveRoot);
    for (GoLive& g : goLives) {
      const int i = g.scripted.streamer;
      if (!g.wentLive && elapsed >= g.scripted.at) {
        doors.room(doorOf(i, true, hls.finishedUrl()));
        g.wentLive = Clock::now();
        if (followed(o, i)) {
          liveFollowed.push_back(i);
          feedChanged = true;
        }
      }
      if (g.wentLive && !g.over) {
        if (!g.firstByte && std::find(withBytes.begin(), withBytes.end(), i) != withBytes.end()) g.firstByte = now;
        if ((g.firstByte && now - *g.firstByte >= kHoldAfterFirstByte) || (!g.firstByte && now - *g.wentLive >= kGiveUp)) {
          doors.room(doorOf(i, false, ""));
          g.over = true;
          if (std::erase(liveFollowed, i) > 0) feedChanged = true;
          const double took = g.firstByte ? std::chrono::duration<double>(*g.firstByte - *g.wentLive).count() : -1;
          std::printf("  go-live of %s (%s, %s) at %6.0f s: first byte %s%.1f s\n", nameOf(i).c_str(),
                      isUserPage(i) ? "user page" : "room link", followed(o, i) ? "followed" : "not followed",
                      std::chrono::duration<double>(*g.wentLive - scriptStart).count(), g.firstByte ? "after " : "never, ",
                      g.firstByte ? took : std::chrono::duration<double>(kGiveUp).count());
          std::fflush(stdout);
        }
      }
      allOver = allOver && g.over;
    }
    if (feedChanged) showFeed();
    if (allOver && now >= periodEnd) break;
    std::this_thread::sleep_for(100ms);
  }
  const auto end = Clock::now();
  const nlohmann::ordered_json coverage = app->GetFollowFeed();
  (void)app->StopDetection();
  app.reset();

  const auto [rate, busiest] = requestRates(fake.gate().requestTimes(), scriptStart, end, 10s);
  const int feedRequests = feed.requests(test::FollowFeedAnswers::kFeedPath) +
                           feed.requests(test::FollowFeedAnswers::kFollowTopPath);
  std::printf("%s: N = %d, scripted period %.0f s\n", modeName(o.follow), o.streamers,
              std::chrono::duration<double>(end - scriptStart).count());
  std::vector<const GoLive*> all, rooms, users, inFeed, notInFeed;
  for (const GoLive& g : goLives) {
    all.push_back(&g);
    (isUserPage(g.scripted.streamer) ? users : rooms).push_back(&g);
    (followed(o, g.scripted.streamer) ? inFeed : notInFeed).push_back(&g);
  }
  printFigures("all", all);
  printFigures("room links", rooms);
  printFigures("user pages", users);
  if (o.follow == Follow::kTwoThirds) {
    printFigures("followed", inFeed);
    printFigures("not followed", notInFeed);
  }
  std::printf("  requests a second %.2f (busiest 10 s %.2f); feed requests %d; bans %d (%d refused); "
              "feed covers %zu of %d at the end\n",
              rate, busiest, feedRequests, fake.gate().bansStarted(), fake.gate().refused(),
              coverage.contains("covered") ? coverage["covered"].size() : 0, o.streamers);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int feedBench(const std::vector<std::string>& args) {
  FeedBenchOptions o;
  if (args.empty() || (args[0] != "before" && args[0] != "after" && args[0] != "mixed")) {
    std::fprintf(stdout, "usage: detector_bench feed before|after|mixed [--shown] [N] [minutes] [go-lives] [seed]\n");
    return 2;
  }
  o.follow = args[0] == "before" ? Follow::kNone : args[0] == "after" ? Follow::kAll : Follow::kTwoThirds;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (!rest.empty() && rest[0] == "--shown") {
    o.shown = true;
    rest.erase(rest.begin());
  }
  if (rest.size() > 0) o.streamers = std::max(2, std::atoi(rest[0].c_str()));
  if (rest.size() > 1) o.minutes = std::max(1, std::atoi(rest[1].c_str()));
  if (rest.size() > 2) o.goLives = std::max(1, std::atoi(rest[2].c_str()));
  if (rest.size() > 3) o.seed = static_cast<unsigned>(std::strtoul(rest[3].c_str(), nullptr, 10));
  return run(o);
}

}  // namespace ombrix::bench
