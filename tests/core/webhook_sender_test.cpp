// The webhook: JSON POSTs to a real local HTTP server, off the caller's thread, with a
// time limit and failures logged once per streamer and period.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "detector_test_support.h"
#include "core/notify/once_per_period.h"
#include "core/notify/webhook_sender.h"
#include "support/silent_server.h"
#include "support/webhook_receiver.h"

namespace ombrix::notify {
namespace {

using namespace std::chrono_literals;

// Builds an event whose names contain the id, so tests can tell streamers apart in bodies and log
// lines. Id "a" gives the list name "列表名 a".
RecordingEvent event(RecordingEvent::Kind kind, const std::string& id) {
  RecordingEvent e;
  e.kind = kind;
  e.streamerId = id;
  e.streamer = "列表名 " + id;
  e.anchor = "主播 " + id;
  e.file = "/rec/主播/主播_2025-03-07_21-05-09.mp4";
  // This is 13:05:09 UTC on 2025-03-07, which is 21:05:09 at UTC+8, the time in the file name.
  e.time = std::chrono::system_clock::from_time_t(1741352709);
  // A recording that has just started has no length or size yet, so both are 0; a finished one
  // lasts 3605 s.
  e.durationSeconds = kind == RecordingEvent::Kind::kStarted ? 0 : 3605;
  e.bytes = kind == RecordingEvent::Kind::kStarted ? 0 : 123456789;
  return e;
}

using Receiver = test::WebhookReceiver;

TEST(WebhookSender, PostsEachEventAsJsonWithTheAgreedKeys) {
  Receiver receiver;
  // The address comes from a callback. The receiver is declared first so that it outlives the
  // sender that asks for it.
  WebhookSender sender([&] { return receiver.url(); });
  sender.notify(event(RecordingEvent::Kind::kStarted, "20250101000001"));
  sender.notify(event(RecordingEvent::Kind::kFinished, "20250101000001"));
  // Stops the test here if a body is missing, since the next lines index both. Body 0 is the start
  // because deliveries keep the order of the notify calls.
  ASSERT_TRUE(receiver.waitFor(2));

  // ordered_json keeps the keys as they arrived; plain json would sort them and hide a change of
  // order.
  auto started = nlohmann::ordered_json::parse(receiver.bodies()[0]);
  auto finished = nlohmann::ordered_json::parse(receiver.bodies()[1]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : finished.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "streamer", "anchor", "file", "time", "duration_s", "bytes"}));
  EXPECT_EQ(started["event"], "recording_started");
  EXPECT_EQ(finished["event"], "recording_finished");
  // The streamer key carries the id, not the list name, which is used in the failure log lines
  // instead.
  EXPECT_EQ(finished["streamer"], "20250101000001");
  EXPECT_EQ(finished["anchor"], "主播 20250101000001");
  EXPECT_EQ(finished["file"], "/rec/主播/主播_2025-03-07_21-05-09.mp4");
  EXPECT_EQ(finished["duration_s"], 3605);
  EXPECT_EQ(finished["bytes"], 123456789);
  EXPECT_EQ(started["duration_s"], 0);
  // RFC 3339 in local time, whole seconds.
  EXPECT_TRUE(RE2::FullMatch(finished["time"].get<std::string>(),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))"))
      << finished["time"];
  EXPECT_EQ(receiver.contentTypes(), (std::vector<std::string>{"application/json", "application/json"}));
}

TEST(WebhookSender, ANameCutInsideACharacterIsSentWithTheReplacementCharacter) {
  Receiver receiver;
  WebhookSender sender([&] { return receiver.url(); });
  RecordingEvent cut = event(RecordingEvent::Kind::kStarted, "a");
  cut.anchor = std::string("主播") + "\xe6\x9c";  // the first two bytes of a three-byte character
  cut.file = "/rec/" + cut.anchor + "/x.ts";
  // The JSON library throws when it serialises invalid UTF-8 with its default settings, so the
  // sender has to replace the broken bytes first.
  EXPECT_NO_THROW(sender.notify(cut));
  ASSERT_TRUE(receiver.waitFor(1));
  auto body = nlohmann::json::parse(receiver.bodies()[0]);
  EXPECT_EQ(body["anchor"], "主播\ufffd");
  // The cut character's two bytes become one replacement character, and the slash after them
  // survives.
  EXPECT_EQ(body["file"], "/rec/主播\ufffd/x.ts");
}

TEST(WebhookSender, NeverHoldsUpTheCaller) {
  Receiver receiver(200, /*hold=*/true);
  WebhookSender sender([&] { return receiver.url(); });
  // notify() returns while the receiver sits on the first delivery, and queues the rest.
  sender.notify(event(RecordingEvent::Kind::kStarted, "a"));
  ASSERT_TRUE(receiver.waitFor(1));
  sender.notify(event(RecordingEvent::Kind::kFinished, "a"));
  // The second event waits in the queue: deliveries go out one at a time, and the first has not
  // been answered.
  EXPECT_EQ(receiver.bodies().size(), 1u);
  receiver.release();
  ASSERT_TRUE(receiver.waitFor(2));
}

TEST(WebhookSender, WithoutAnAddressNothingIsSent) {
  Receiver receiver;
  std::string address;  // empty, then set: read at every event
  WebhookSender sender([&] { return address; });
  // With an empty address this event is dropped, not kept for later, so the first body to arrive
  // is the second event's.
  sender.notify(event(RecordingEvent::Kind::kStarted, "a"));
  address = receiver.url();
  sender.notify(event(RecordingEvent::Kind::kFinished, "a"));
  ASSERT_TRUE(receiver.waitFor(1));
  EXPECT_EQ(nlohmann::json::parse(receiver.bodies()[0])["event"], "recording_finished");
}

TEST(WebhookSender, FailuresAreLoggedOncePerStreamer) {
  test::LogCapture log;
  Receiver receiver(500);
  WebhookSender sender([&] { return receiver.url(); });
  // Four failures for "a" and one for "b" must give one line each, so the limit is kept per
  // streamer and not for the sender as a whole.
  for (int i = 0; i < 3; ++i) sender.notify(event(RecordingEvent::Kind::kFinished, "a"));
  sender.notify(event(RecordingEvent::Kind::kFinished, "b"));
  // One at a time: once the fifth has arrived, the first four have been dealt with.
  sender.notify(event(RecordingEvent::Kind::kFinished, "a"));
  ASSERT_TRUE(receiver.waitFor(5));
  EXPECT_EQ(log.count("⚠️ Webhook 通知发送失败 (主播: 列表名 a): HTTP 500"), 1);
  EXPECT_EQ(log.count("⚠️ Webhook 通知发送失败 (主播: 列表名 b): HTTP 500"), 1);
  EXPECT_EQ(log.count(receiver.url()), 0);  // the address may carry a token
}

TEST(WebhookSender, AReceiverThatNeverAnswersMeetsTheTimeLimit) {
  test::LogCapture log;
  test::SilentServer silent;
  WebhookSender::Options options;
  options.timeout = 300ms;
  WebhookSender sender([&] { return "http://127.0.0.1:" + std::to_string(silent.port()) + "/hook"; }, options);
  sender.notify(event(RecordingEvent::Kind::kStarted, "a"));
  // The failure is logged off this thread, so the log is polled. The reason after the name is left
  // open.
  EXPECT_TRUE(test::eventually([&] { return log.count("⚠️ Webhook 通知发送失败 (主播: 列表名 a)") == 1; }));
}

TEST(WebhookSender, GoingAwayAbandonsADeliveryUnderWay) {
  test::SilentServer silent;
  // Held by pointer so that the test can choose when, and on which thread, the destructor runs.
  auto sender = std::make_unique<WebhookSender>(
      [&] { return "http://127.0.0.1:" + std::to_string(silent.port()) + "/hook"; });  // 10 s limit
  sender->notify(event(RecordingEvent::Kind::kStarted, "a"));
  std::this_thread::sleep_for(100ms);  // let the delivery begin (not required for the outcome)
  auto gone = std::async(std::launch::async, [&] { sender.reset(); });
  // Well inside the 10 s limit; the bound only keeps a broken run from hanging.
  EXPECT_EQ(gone.wait_for(8s), std::future_status::ready);
}

TEST(WebhookAddress, OnlyHttpAndHttps) {
  EXPECT_TRUE(isWebhookAddress("http://127.0.0.1/x"));
  EXPECT_TRUE(isWebhookAddress("HTTPS://hooks.test/"));
  EXPECT_FALSE(isWebhookAddress("https://"));
  EXPECT_FALSE(isWebhookAddress("file:///etc/passwd"));
  EXPECT_FALSE(isWebhookAddress("ftp://hooks.test/"));
  EXPECT_FALSE(isWebhookAddress("hooks.test/x"));
  EXPECT_FALSE(isWebhookAddress(""));
}

// Times are passed in, so no waiting is needed. The period counts from the last allowed call and
// ends inclusively: allowed at 0, refused at 59, allowed at 60. It then restarts, so 119 is
// refused and 120 allowed. The refusal at 59 does not push the end back.
TEST(OncePerPeriod, AllowsOncePerKeyUntilThePeriodHasPassed) {
  OncePerPeriod once(std::chrono::hours(1));
  const auto t0 = OncePerPeriod::Clock::time_point{} + std::chrono::hours(100);
  EXPECT_TRUE(once.allow("a", t0));
  EXPECT_FALSE(once.allow("a", t0 + 59min));
  EXPECT_TRUE(once.allow("b", t0 + 59min));  // each key on its own
  EXPECT_TRUE(once.allow("a", t0 + 60min));
  EXPECT_FALSE(once.allow("a", t0 + 119min));
  EXPECT_TRUE(once.allow("a", t0 + 120min));
}

}  // namespace
}  // namespace ombrix::notify
