// The player's chat on a long broadcast: a four-hour .jsonl of 200,000 lines in the
// recorder's own format (most of them comments, a busy minute of 5,000), and what each
// read of it costs: the index (counts a minute, where each minute begins) read afresh
// and from the cache, the comments of the busiest minute, and searches of a rare and a
// common word. Time (median of runs) and the peak memory each step adds, and how large
// the answers are next to the file the page would otherwise download.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chat/chat_index_cache.h"
#include "core/chat/chat_replay.h"
#include "core/chat/chat_sidecar.h"
#include "support/temp_dir.h"

namespace {

using namespace ombrix;
namespace fs = std::filesystem;

constexpr int kLines = 200000;
constexpr double kSeconds = 4 * 3600;
// Counted within kLines: the other 195,000 lines are spread evenly over 240 minutes, about 812
// each, so minute 120 ends up with roughly 5,800.
constexpr int kBusyLines = 5000;  // in minute 120
constexpr int kRuns = 5;

// The value of one line of /proc/self/status, in kB. The field is matched as a prefix and must
// include its colon; std::stol then skips the blanks before the number and stops at the unit.
// Gives 0 when no line starts with the field.
long kbOf(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// The peak resident size starts again from the size now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Measured {
  double medianMs = 0;
  double peakAddedMb = 0;
};

// Runs the step kRuns times. The time reported is the median, the memory is the largest growth of
// any run, since a later run can reuse heap that an earlier one left resident and so seem to need
// less.
Measured measure(const std::function<void()>& step) {
  std::vector<double> ms;
  long added = 0;
  for (int i = 0; i < kRuns; ++i) {
    // Must come before each run: VmHWM only rises, so without the reset a run would report the
    // peak of an earlier, larger step.
    resetPeak();
    const long before = kbOf("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    added = std::max(added, kbOf("VmHWM:") - before);
  }
  std::sort(ms.begin(), ms.end());
  // With five runs the index is 5 / 2 = 2, the third of the sorted times.
  return {ms[ms.size() / 2], added / 1024.0};
}

void writeBroadcast(const fs::path& file) {
  // A fixed seed, so that repeated runs of the program work on the same broadcast.
  std::mt19937 random(7);
  const std::vector<std::string> words = {"主播", "好听", "哈哈哈", "来了", "晚上好", "这首歌叫什么", "太强了",
                                          "666", "支持", "关注了", "声音好好听", "明天还播吗", "hello", "OK"};
  std::vector<double> times;
  std::uniform_real_distribution<double> anywhere(0, kSeconds);
  std::uniform_real_distribution<double> busy(120 * 60, 121 * 60);
  for (int i = 0; i < kLines - kBusyLines; ++i) times.push_back(anywhere(random));
  for (int i = 0; i < kBusyLines; ++i) times.push_back(busy(random));
  // The busy minute's times were appended last; sorting puts the lines in time order, as a
  // recording would have them.
  std::sort(times.begin(), times.end());
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < kLines; ++i) {
    chat::ChatEvent e;
    const int kind = static_cast<int>(random() % 100);
    // Of 100 values, 0-84 give a comment, 85-89 a gift, 90-94 a member and 95-99 a viewer count.
    e.kind = kind < 85 ? chat::ChatKind::kChat : kind < 90 ? chat::ChatKind::kGift
           : kind < 95 ? chat::ChatKind::kMember : chat::ChatKind::kViewers;
    e.userId = std::to_string(1000000000 + random() % 900000000);
    e.nickname = "用户" + std::to_string(random() % 100000);
    for (int w = 0, n = 1 + static_cast<int>(random() % 4); w < n; ++w) e.content += words[random() % words.size()];
    // At most two lines, numbers 66,666 and 100,000, carry the rare phrase; a gift drawn there
    // loses it again below.
    if (i == kLines / 3 || i == kLines / 2) e.content = "这是一句罕见的话 RareWord";
    if (e.kind == chat::ChatKind::kGift) {
      e.giftName = "小心心";
      e.count = 1 + random() % 10;
      e.content.clear();
    }
    if (e.kind == chat::ChatKind::kViewers) e.viewers = 1000 + random() % 5000;
    out << chat::jsonlLine(e, times[i]);
  }
}

}  // namespace

int main() {
  test::TempDir dir;
  const fs::path file = dir.path() / "broadcast.jsonl";
  writeBroadcast(file);
  const double fileMb = static_cast<double>(fs::file_size(file)) / (1024 * 1024);

  // Kept outside the step because the last run's index serves the stretch read and the timeline's
  // size below.
  chat::ChatIndex index;
  const Measured cold = measure([&] {
    // Each run starts from an empty index; otherwise the second would extend the finished one
    // instead of reading the file afresh.
    index = chat::ChatIndex{};
    (void)chat::extendChatIndex(file, index);
  });
  // Filled once before measuring, so that the timed calls are repeat lookups of an unchanged file.
  chat::ChatIndexCache cache;
  (void)cache.indexOf(file);
  const Measured cached = measure([&] { (void)cache.indexOf(file); });
  std::size_t stretchBytes = 0;
  const Measured stretch = measure([&] {
    auto got = chat::readChatStretch(file, index, 120 * 60, 121 * 60, 1000);
    // Building and dumping the JSON is part of the step, so its time and memory count too.
    nlohmann::json answer = nlohmann::json::array();
    for (const auto& c : got->comments) answer.push_back({{"t", c.t}, {"kind", c.kind}, {"nickname", c.nickname}, {"text", c.text}});
    stretchBytes = answer.dump().size();
  });
  std::size_t rare = 0;
  std::size_t common = 0;
  const Measured rareSearch = measure([&] { rare = chat::searchChat(file, "rareword", 100)->total; });
  const Measured commonSearch = measure([&] { common = chat::searchChat(file, "666", 100)->total; });
  // Serialised outside the measured step: the cold figure covers the index alone.
  const std::size_t timelineBytes = nlohmann::json(index.perMinute).dump().size();

  std::printf("chat of a 4-hour broadcast: %d lines, %.1f MB, %zu comments, %zu minutes\n", kLines, fileMb,
              index.comments, index.perMinute.size());
  std::printf("%-44s %10s %14s %12s\n", "step", "median ms", "peak added MB", "answer");
  std::printf("%-44s %10.1f %14.1f %9zu B\n", "index read afresh (GetChatTimeline, cold)", cold.medianMs,
              cold.peakAddedMb, timelineBytes);
  std::printf("%-44s %10.3f %14.1f %12s\n", "index from the cache (the list's chatCount)", cached.medianMs,
              cached.peakAddedMb, "-");
  std::printf("%-44s %10.1f %14.1f %9zu B\n", "busiest minute, 1000 of 5000 (GetRecordingChat)", stretch.medianMs,
              stretch.peakAddedMb, stretchBytes);
  // The temporary string lives until the end of the full expression, so its c_str() stays valid
  // throughout the printf call.
  std::printf("%-44s %10.1f %14.1f %12s\n", ("search, rare word (" + std::to_string(rare) + " found)").c_str(),
              rareSearch.medianMs, rareSearch.peakAddedMb, "-");
  std::printf("%-44s %10.1f %14.1f %12s\n", ("search, common word (" + std::to_string(common) + " found, 100 kept)").c_str(),
              commonSearch.medianMs, commonSearch.peakAddedMb, "-");
  return 0;
}
