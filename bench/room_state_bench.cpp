// Room-state extraction on a live-room page of about 1 MB, against a plain linear scan
// of the same bytes (the floor any extraction must pay). Prints MB/s for each.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/service/douyin/room_info.h"
#include "core/service/douyin/room_state.h"
#include "support/live_room_page.h"

namespace {

const std::string& page() {
  static const std::string text = [] {
    ombrix::test::LiveRoomPageOptions o;
    o.paddingBytes = 1 << 20;
    return ombrix::test::liveRoomPage(o);
  }();
  return text;
}

void BM_RoomStateExtraction(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    auto st = ombrix::douyin::findStateText(text);
    std::string unescaped = ombrix::douyin::unescapeStateText(st.text);
    auto store = ombrix::douyin::findRoomStore(unescaped);
    auto name = ombrix::douyin::findAnchorName(*store);
    auto info = ombrix::douyin::decodeRoomInfo(ombrix::douyin::repairRoomStore(*store));
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RoomStateExtraction);

void BM_LinearScan(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    // Looking for a byte that is not there reads every byte once, at memory speed.
    const void* hit = std::memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LinearScan);

}  // namespace

BENCHMARK_MAIN();
