// The retention rules over a simulated month: streamers go live on a seeded schedule and
// their recordings grow minute by minute on a simulated disk; the rules run as the
// program runs them (at start, hourly, after every recording, and before a recording
// would be refused for want of 1 GiB), and their deletions are taken. Some finished
// recordings are starred, one streamer is kept whole, a finished MP4 is rewritten for a
// few minutes. Prints one row per setting: free space at its lowest, deletions, starts
// refused, and what should never be deleted and was (must be 0). Deterministic for a
// seed; a simulated month runs in seconds.
//
//   retention_sim [seed] [days]      (defaults: 1, 30)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/recordings/retention.h"

namespace {

using namespace ombrix;
using namespace ombrix::recordings;
using std::int64_t;

constexpr int64_t kGiB = 1073741824;
constexpr int64_t kDiskBytes = 500 * kGiB;  // a small home server's recordings disk
constexpr int64_t kOtherBytes = 120 * kGiB;  // what else lies on it
constexpr int64_t kNeededToStart = kGiB;
constexpr int kStreamers = 24;
constexpr int kRewriteMinutes = 3;
constexpr double kStarShare = 0.03;

struct Recording {
  RetentionItem item;
  int64_t end = -1;          // minute it ended; -1 while written
  int64_t rewriteUntil = -1;  // minute its rewrite ends
  bool gone = false;
};

struct Streamer {
  std::string id;
  int hour;             // when it usually goes live
  double liveChance;    // per day
  double bytesPerMinute;
  std::optional<std::size_t> recording;  // index of the file it writes
  int64_t endsAt = 0;
};

struct Setting {
  const char* name;
  RetentionRules rules;
};

struct Outcome {
  int64_t freeMin = kDiskBytes;
  int64_t freeMinAfterRun = kDiskBytes;
  std::size_t recordings = 0;
  std::size_t deletions = 0;
  int64_t deletedBytes = 0;
  std::size_t refused = 0;
  std::size_t runs = 0;
  std::size_t protectedDeleted = 0;  // starred, being written, being rewritten, kept whole
  std::size_t starred = 0;
};

Outcome simulate(const Setting& setting, unsigned seed, int days) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Streamer> streamers;
  for (int i = 0; i < kStreamers; ++i) {
    // 1.5 to 8 Mbit/s: 0.6 to 3.5 GiB an hour.
    const double mbit = 1.5 + 6.5 * unit(random);
    streamers.push_back({"s" + std::to_string(i), static_cast<int>(12 + 11 * unit(random)), 0.3 + 0.6 * unit(random),
                         mbit * 1e6 / 8 * 60, std::nullopt, 0});
  }
  const std::string keptWhole = "s0";
  RetentionRules rules = setting.rules;
  rules.keepAll = {keptWhole};

  const auto epoch = std::chrono::system_clock::from_time_t(1'767'225'600);  // 2026-01-01
  auto timeAt = [&](int64_t minute) { return epoch + std::chrono::minutes(minute); };
  std::vector<Recording> files;
  int64_t used = kOtherBytes;
  Outcome out;

  auto run = [&](int64_t minute, int64_t needed) {
    ++out.runs;
    std::vector<RetentionItem> items;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].gone) continue;
      RetentionItem item = files[i].item;
      item.writing = files[i].end < 0;
      item.rewriting = files[i].rewriteUntil > minute;
      index[item.id] = i;
      items.push_back(std::move(item));
    }
    std::vector<VolumeSpace> volumes = {{"disk", kDiskBytes - used, kDiskBytes, needed}};
    for (const RetentionStep& step : planRetention(items, volumes, rules, timeAt(minute))) {
      Recording& r = files[index.at(step.id)];
      const RetentionItem& item = r.item;
      if (item.kept || r.end < 0 || r.rewriteUntil > minute || item.streamerId == keptWhole) ++out.protectedDeleted;
      r.gone = true;
      used -= static_cast<int64_t>(item.bytes);
      out.deletedBytes += static_cast<int64_t>(item.bytes);
      ++out.deletions;
    }
    out.freeMinAfterRun = std::min(out.freeMinAfterRun, kDiskBytes - used);
  };

  run(0, 0);  // at start
  const int64_t minutes = static_cast<int64_t>(days) * 24 * 60;
  for (int64_t minute = 1; minute <= minutes; ++minute) {
    const int hourOfDay = static_cast<int>(minute / 60 % 24);
    bool ended = false;
    for (Streamer& s : streamers) {
      if (s.recording) {
        Recording& r = files[*s.recording];
        // The disk cannot hold more than it has: a full disk ends the write.
        const auto grow = static_cast<int64_t>(s.bytesPerMinute);
        const int64_t room = std::max<int64_t>(0, kDiskBytes - used);
        r.item.bytes += static_cast<std::uintmax_t>(std::min(grow, room));
        used += std::min(grow, room);
        if (minute >= s.endsAt || room == 0) {
          r.end = minute;
          r.rewriteUntil = minute + kRewriteMinutes;
          if (unit(random) < kStarShare) {
            r.item.kept = true;
            ++out.starred;
          }
          s.recording.reset();
          ended = true;
        }
      } else if (minute % 60 == 0 && hourOfDay == s.hour && unit(random) < s.liveChance) {
        // Goes live: the recorder wants 1 GiB free, and asks retention for it first.
        if (kDiskBytes - used < kNeededToStart && rules.keepsFree()) run(minute, kNeededToStart);
        if (kDiskBytes - used < kNeededToStart) {
          ++out.refused;
          continue;
        }
        Recording r;
        r.item.id = "r" + std::to_string(files.size());
        r.item.streamerId = s.id;
        r.item.name = s.id;
        r.item.volume = "disk";
        r.item.start = timeAt(minute);
        files.push_back(r);
        s.recording = files.size() - 1;
        s.endsAt = minute + static_cast<int64_t>(60 + 240 * unit(random));
        ++out.recordings;
      }
    }
    out.freeMin = std::min(out.freeMin, kDiskBytes - used);
    if (ended || minute % 60 == 0) run(minute, 0);  // after a recording, and hourly
  }
  return out;
}

double gib(int64_t bytes) { return static_cast<double>(bytes) / kGiB; }

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const int days = argc > 2 ? std::atoi(argv[2]) : 30;
  const std::vector<Setting> settings = {
      {"default (20 % of the disk, at most 50 GiB: 50 GiB)", {std::nullopt, 0, {}}},
      {"keep_free_gb = 30", {30.0, 0, {}}},
      {"keep_free_gb = 30, keep_days = 7", {30.0, 7, {}}},
      {"keep_free_gb = 0, keep_days = 7", {0.0, 7, {}}},
      {"off (keep_free_gb = 0)", {0.0, 0, {}}},
  };
  const auto began = std::chrono::steady_clock::now();
  std::printf("Retention over %d simulated days, seed %u: a %lld GiB disk (%lld GiB of other files), %d streamers,\n"
              "1.5-8 Mbit/s, 1-5 h broadcasts; 3 %% of finished files starred, one streamer kept whole.\n\n",
              days, seed, static_cast<long long>(gib(kDiskBytes)), static_cast<long long>(gib(kOtherBytes)), kStreamers);
  std::printf("| setting | recordings | free min | free min after a run | runs | deleted | GiB deleted | starts refused | starred | protected deleted |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  bool broken = false;
  for (const Setting& s : settings) {
    const Outcome o = simulate(s, seed, days);
    std::printf("| %s | %zu | %.1f GiB | %.1f GiB | %zu | %zu | %.0f | %zu | %zu | %zu |\n", s.name, o.recordings,
                gib(o.freeMin), gib(o.freeMinAfterRun), o.runs, o.deletions, gib(o.deletedBytes), o.refused, o.starred,
                o.protectedDeleted);
    broken = broken || o.protectedDeleted != 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("\n%.1f s of real time for %zu simulated months.\n", seconds, settings.size() * days / 30);
  return broken ? 1 : 0;
}
