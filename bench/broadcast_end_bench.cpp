// From the end of a broadcast to its finished file, the real ffmpeg recording a local
// live stream and the real Chromium holding the fake live page on the fake chat channel:
//   EndByChat   the channel's end message (WebcastControlMessage status 3) ends it;
//   EndByStall  no chat: the recording ends by the stall watchdog (its default 30 s), as
//               it did before the chat.
// At the end the stream stops, its playlist frozen as it last was: ffmpeg waits in a read
// and takes no "q" (see waitWithGrace). Wall time of one broadcast each, from the end to
// the table's "completed"/"error".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "chat/push_frames.h"
#include "core/detector_test_support.h"
#include "support/chat_room_script.h"
#include "support/fake_douyin.h"
#include "support/fake_push_server.h"
#include "support/live_hls_stream.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoom = "7300000990";

// Records one broadcast until it is ended by `end`; the seconds from the end to the end
// of the recording, or a negative number when the run went wrong.
double oneBroadcast(bool chat) {
  test::FakeDouyin fake;
  test::FakePushServer push(fake.certificate(), {});
  test::LiveHlsStream live;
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
  test::LiveRoomPageOptions page;
  page.nickname = "结束主播";
  page.hlsFullHd = page.hlsHd = live.url();
  page.bodyEnd = test::chatClientScript();
  fake.liveRoom(kRoom, page);
  {
    std::unique_lock lock(h.app().mutex);
    h.app().streamers = {test::streamerRecord("1", "结束主播", std::string("https://live.douyin.com/") + kRoom)};
  }
  if (h.app().StartDetection()) return -1;
  if (!test::eventually([&] { return h.statusOf("1") == "recording" && (!chat || push.connected() == 1); }, 120s)) {
    return -1;
  }
  std::this_thread::sleep_for(5s);  // some of the broadcast recorded
  page.status = 4;
  fake.liveRoom(kRoom, page);
  const auto ended = Clock::now();
  live.endBroadcast();
  if (chat) push.send(test::pushFrame({test::controlMessage(3)}));
  if (!test::eventually([&] { return h.statusOf("1") != "recording"; }, 180s)) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - ended).count();
  h.app().detector->Stop();
  return seconds;
}

void run(benchmark::State& state, bool chat) {
  log::setEchoToStdout(false);
  for (auto _ : state) {
    const double seconds = oneBroadcast(chat);
    if (seconds < 0) {
      state.SkipWithError("the broadcast was not recorded and ended");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void EndByChat(benchmark::State& state) { run(state, true); }
void EndByStall(benchmark::State& state) { run(state, false); }

BENCHMARK(EndByChat)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(EndByStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
