// The message channels against loopback servers speaking each service's documented API:
// the request's method, path and fields, what each answer means, and the log.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "detector_test_support.h"
#include "core/notify/message_sender.h"
#include "support/service_receiver.h"
#include "support/silent_server.h"

namespace ombrix::notify {
namespace {

using Received = test::ServiceReceiver::Received;

// Unlike a mail body, an encoded word has no line breaks inside, so nothing is stripped here. The
// output starts as long as the input, more than the three bytes per four characters that are
// written, and is then cut to the real length.
std::string fromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - padding);
  return out;
}

// A header value in RFC 2047 encoded words, decoded; plain ASCII as is.
std::string decodedWords(const std::string& value) {
  static const RE2 kWord(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  re2::StringPiece input(value);
  std::string word;
  std::string out;
  // Tells a value without encoded words, returned as it is, from one whose words decode to an
  // empty text.
  bool any = false;
  while (RE2::FindAndConsume(&input, kWord, &word)) {
    out += fromBase64(word);
    any = true;
  }
  return any ? out : value;
}

// Every field is fixed, so two calls give equal notices; tests rely on that when they compare a
// received title with a fresh notice. The Chinese names put non-ASCII text through each channel's
// encoding.
Notice finishedNotice() {
  RecordingEvent e;
  e.kind = RecordingEvent::Kind::kFinished;
  e.streamerId = "20250101000001";
  e.streamer = "列表名";
  e.anchor = "主播甲";
  e.file = "/rec/主播甲/主播甲_2025-03-07_21-05-09.mp4";
  e.durationSeconds = 3605;
  e.bytes = 123456789;
  return noticeFor(e);
}

// Throws when the body is not JSON, which googletest reports as a failure of the running test.
nlohmann::json jsonBody(const Received& r) { return nlohmann::json::parse(r.body); }

// One row per service. The function pointers take only lambdas without captures, so whatever a row
// needs comes in as arguments; the base address in particular exists only once the test body has
// started its receiver.
struct ChannelCase {
  std::string name;  // the channel's name, and the case's
  void (*configure)(config::NotifySettings& s, const std::string& base);
  std::string acceptedAnswer;
  std::string method;
  std::string path;
  void (*check)(const Received& r, const Notice& n);
  int refusedStatus;
  std::string refusedAnswer;
  std::string refusal;  // what the outcome's error says then
};

class MessageChannel : public ::testing::TestWithParam<ChannelCase> {};

// Sends the same notice twice through one sender: first with the service accepting, to check the
// request, then with it refusing, to check how the answer is read. A new channel needs only a new
// row below.
TEST_P(MessageChannel, SpeaksTheServicesApiAndReadsItsAnswer) {
  const ChannelCase& c = GetParam();
  test::ServiceReceiver receiver(200, c.acceptedAnswer);
  config::NotifySettings settings;
  c.configure(settings, receiver.baseUrl());
  MessageSender sender([&] { return settings; });
  const Notice notice = finishedNotice();

  std::vector<MessageSender::Outcome> outcomes = sender.sendNow(notice);
  ASSERT_EQ(outcomes.size(), 1u);  // the channel configured, and only it
  EXPECT_EQ(outcomes[0].channel, c.name);
  EXPECT_EQ(outcomes[0].error, "");
  // Exactly one request: an accepted notice is neither repeated nor split.
  ASSERT_EQ(receiver.requests().size(), 1u);
  const Received r = receiver.requests()[0];
  EXPECT_EQ(r.method, c.method);
  // The path leaves out the query string; rows that carry a token in the query check the target as
  // well.
  EXPECT_EQ(r.path, c.path);
  c.check(r, notice);

  // Swaps the answer of the running receiver, so the address and settings stay the same. Five of
  // the rows refuse with HTTP status 200, so a channel that looked only at the status would report
  // success here.
  receiver.answer(c.refusedStatus, c.refusedAnswer);
  outcomes = sender.sendNow(notice);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, c.refusal);
}

void expectJson(const Received& r) { EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8"); }

// For the services that take a single text field: title and body joined by a newline.
std::string whole(const Notice& n) { return n.title + "\n" + n.body; }

// The last argument names each test after its channel. Googletest wants these names unique and
// made of letters, digits and underscores, which holds for the rows here.
INSTANTIATE_TEST_SUITE_P(
    Channels, MessageChannel,
    ::testing::Values(
        ChannelCase{"ntfy", [](auto& s, const auto& base) { s.ntfyUrl = base + "/ombrix-alerts"; }, "{\"id\":\"x\"}",
                    "POST", "/ombrix-alerts",
                    [](const Received& r, const Notice& n) {
                      // ntfy takes the body as the raw request body and the title as a header, so
                      // only the title needs encoding to ASCII.
                      EXPECT_EQ(r.body, n.body);
                      EXPECT_EQ(decodedWords(r.header("Title")), n.title);
                      // decodedWords returns a value without encoded words unchanged, so a title
                      // sent as raw UTF-8 would pass the check above. This one demands that the
                      // whole header is encoded words.
                      EXPECT_TRUE(RE2::FullMatch(r.header("Title"), R"((=\?UTF-8\?B\?[A-Za-z0-9+/=]+\?= ?)+)"))
                          << "not ASCII encoded words: " << r.header("Title");
                      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
                    },
                    403, R"({"code":40301,"http":403,"error":"forbidden"})", "HTTP 403: forbidden"},
        ChannelCase{"bark", [](auto& s, const auto& base) { s.barkUrl = base + "/DeviceKey123/"; },
                    R"({"code":200,"message":"success"})", "POST", "/DeviceKey123",
                    [](const Received& r, const Notice& n) {
                      // The configured address ends in a slash, yet the expected path is
                      // "/DeviceKey123": the channel has to drop the slash.
                      expectJson(r);
                      auto j = jsonBody(r);
                      EXPECT_EQ(j["title"], n.title);
                      EXPECT_EQ(j["body"], n.body);
                      EXPECT_EQ(j["group"], "Ombrix");
                    },
                    400, R"({"code":400,"message":"failed to get device token"})",
                    "HTTP 400: failed to get device token"},
        ChannelCase{"telegram",
                    [](auto& s, const auto& base) {
                      // The extra slash checks the joining of address and path: the request must
                      // start with "/bot", not "//bot".
                      s.telegramApi = base + "/";
                      s.telegramBotToken = "123456:ABC-def_GHI";
                      s.telegramChatId = "-1001234567";
                    },
                    R"({"ok":true,"result":{"message_id":1}})", "POST", "/bot123456:ABC-def_GHI/sendMessage",
                    [](const Received& r, const Notice& n) {
                      expectJson(r);
                      auto j = jsonBody(r);
                      // The id must stay a JSON string; the number -1001234567 would not compare
                      // equal.
                      EXPECT_EQ(j["chat_id"], "-1001234567");
                      EXPECT_EQ(j["text"], whole(n));
                    },
                    401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})", "HTTP 401: Unauthorized"},
        ChannelCase{"serverchan",
                    [](auto& s, const auto& base) {
                      // The key becomes part of the path, "/" + key + ".send", and is not sent as
                      // a field.
                      s.serverchanApi = base;
                      s.serverchanKey = "SCT123abcXYZ";
                    },
                    R"({"code":0,"message":"","data":{}})", "POST", "/SCT123abcXYZ.send",
                    [](const Received& r, const Notice& n) {
                      // The one service here that gets a form instead of JSON. Its refusal comes
                      // with HTTP status 200, so the outcome names the code in the body, 40001,
                      // and not a status.
                      EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
                      EXPECT_EQ(r.form.at("title"), n.title);
                      EXPECT_EQ(r.form.at("desp"), n.body);
                    },
                    200, R"({"code":40001,"message":"bad pushkey"})", "code 40001: bad pushkey"},
        ChannelCase{"pushplus",
                    [](auto& s, const auto& base) {
                      // Success is code 200 inside the body here, where ServerChan and Feishu
                      // answer 0, so one common "zero is good" rule would fail this row. The
                      // reason is read from "msg", not "message".
                      s.pushplusApi = base + "/send";
                      s.pushplusToken = "pp-token-0123";
                    },
                    R"({"code":200,"msg":"请求成功","data":"abc"})", "POST", "/send",
                    [](const Received& r, const Notice& n) {
                      expectJson(r);
                      auto j = jsonBody(r);
                      EXPECT_EQ(j["token"], "pp-token-0123");
                      EXPECT_EQ(j["title"], n.title);
                      EXPECT_EQ(j["content"], n.body);
                      EXPECT_EQ(j["template"], "txt");
                    },
                    200, R"({"code":903,"msg":"无效的用户token"})", "code 903: 无效的用户token"},
        ChannelCase{"dingtalk",
                    [](auto& s, const auto& base) { s.dingtalkWebhook = base + "/robot/send?access_token=dt0123"; },
                    R"({"errcode":0,"errmsg":"ok"})", "POST", "/robot/send",
                    [](const Received& r, const Notice& n) {
                      expectJson(r);
                      // The access token is in the query string, so the configured address must be
                      // used whole.
                      EXPECT_EQ(r.target, "/robot/send?access_token=dt0123");
                      auto j = jsonBody(r);
                      EXPECT_EQ(j["msgtype"], "text");
                      EXPECT_EQ(j["text"]["content"], whole(n));
                    },
                    200, R"({"errcode":310000,"errmsg":"keywords not in content"})",
                    "errcode 310000: keywords not in content"},
        ChannelCase{"wecom",
                    [](auto& s, const auto& base) { s.wecomWebhook = base + "/cgi-bin/webhook/send?key=wc-0123"; },
                    R"({"errcode":0,"errmsg":"ok"})", "POST", "/cgi-bin/webhook/send",
                    [](const Received& r, const Notice& n) {
                      expectJson(r);
                      // The same message shape as DingTalk's, "msgtype" with text.content; the key
                      // in the query must survive here too.
                      EXPECT_EQ(r.target, "/cgi-bin/webhook/send?key=wc-0123");
                      auto j = jsonBody(r);
                      EXPECT_EQ(j["msgtype"], "text");
                      EXPECT_EQ(j["text"]["content"], whole(n));
                    },
                    200, R"({"errcode":93000,"errmsg":"invalid webhook url"})", "errcode 93000: invalid webhook url"},
        ChannelCase{"feishu",
                    [](auto& s, const auto& base) { s.feishuWebhook = base + "/open-apis/bot/v2/hook/fs-0123"; },
                    R"({"code":0,"msg":"success","data":{}})", "POST", "/open-apis/bot/v2/hook/fs-0123",
                    [](const Received& r, const Notice& n) {
                      expectJson(r);
                      auto j = jsonBody(r);
                      // Feishu spells it "msg_type" and nests the other way round, content.text
                      // instead of text.content, so its body can't be shared with DingTalk or
                      // WeCom.
                      EXPECT_EQ(j["msg_type"], "text");
                      EXPECT_EQ(j["content"]["text"], whole(n));
                    },
                    200, R"({"code":19001,"msg":"param invalid: incoming webhook access token invalid"})",
                    "code 19001: param invalid: incoming webhook access token invalid"}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

// The started notice is sent first on purpose. Were it not filtered, it would reach the receiver
// before the finished one, and both the title and the count would show it.
TEST(MessageSender, TellsOnlyTheEventsTurnedOn) {
  test::ServiceReceiver receiver;
  config::NotifySettings settings;
  settings.ntfyUrl = receiver.baseUrl() + "/t";
  settings.events = {"finished"};
  MessageSender sender([&] { return settings; });
  Notice started = testNotice();
  started.kind = Notice::Kind::kStarted;
  started.title = "started";
  sender.send(started);
  sender.send(finishedNotice());
  // One at a time, in order: when the finished one arrives the started one was dealt with.
  ASSERT_TRUE(receiver.waitFor(1));
  EXPECT_EQ(decodedWords(receiver.requests()[0].header("Title")), finishedNotice().title);
  EXPECT_EQ(receiver.requests().size(), 1u);
}

// The key decides what counts as a repeat: three calls for /rec give one message, while /other has
// a key of its own and still goes out.
TEST(MessageSender, NoticesThatRepeatGoOutOncePerKey) {
  test::ServiceReceiver receiver;
  config::NotifySettings settings;
  settings.ntfyUrl = receiver.baseUrl() + "/t";
  MessageSender sender([&] { return settings; });
  // Sizes are shown in steps of 1024: 100 << 20 bytes reads "100.0 MB" and 1 << 30 reads "1.00
  // GB".
  for (int i = 0; i < 3; ++i) sender.sendOnce("disk_low:/rec", diskLowNotice("/rec", 100 << 20, 1 << 30));
  sender.sendOnce("disk_low:/other", diskLowNotice("/other", 5 << 20, 1 << 30));
  ASSERT_TRUE(receiver.waitFor(2));
  sender.send(finishedNotice());  // a marker: once it is there, nothing else was queued before it
  ASSERT_TRUE(receiver.waitFor(3));
  auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "/rec 可用 100.0 MB，录制需要 1.00 GB。");
  EXPECT_EQ(requests[1].body, "/other 可用 5.0 MB，录制需要 1.00 GB。");
}

// DingTalk refuses three times while WeCom accepts three times. One log line must cover all three
// failures, and neither the address nor the token may appear in it.
TEST(MessageSender, FailuresAreLoggedOncePerChannelAndNeverShowASecret) {
  test::LogCapture log;
  // The service quotes the token back, as some do in their error messages.
  test::ServiceReceiver receiver(400, R"({"errcode":300001,"errmsg":"token dt-secret-98765 is invalid"})");
  test::ServiceReceiver working(200, R"({"errcode":0})");
  config::NotifySettings settings;
  settings.dingtalkWebhook = receiver.baseUrl() + "/robot/send?access_token=dt-secret-98765";
  // The working channel doubles as the signal that all three notices were handled, since
  // successful sends leave nothing in the log to wait for.
  settings.wecomWebhook = working.baseUrl() + "/cgi-bin/webhook/send?key=wc-secret-55555";
  MessageSender sender([&] { return settings; });
  for (int i = 0; i < 3; ++i) sender.send(finishedNotice());
  ASSERT_TRUE(working.waitFor(3));
  // WeCom comes after DingTalk: its third message follows DingTalk's third failure.
  EXPECT_TRUE(test::eventually([&] { return log.count("dingtalk 通知发送失败") == 1; }));
  // The service's own words are kept, with the token inside them cut to its first four characters:
  // "dt-secret-98765" becomes "dt-s…".
  EXPECT_EQ(log.count("⚠️ dingtalk 通知发送失败: HTTP 400: token dt-s… is invalid（一小时内不再提示）"), 1);
  EXPECT_EQ(log.count("wecom"), 0);
  EXPECT_EQ(log.count("dt-secret-98765"), 0);
  EXPECT_EQ(log.count("wc-secret-55555"), 0);
  // The address would give away the token in its query, so not even its first part may be logged.
  EXPECT_EQ(log.count(receiver.baseUrl()), 0);
}

// A failed connection must neither throw nor stop the channels after it: ntfy, tried first,
// reports an error, and Feishu still delivers. Only the presence of the error text is checked, not
// its wording.
TEST(MessageSender, AServiceThatIsNotThereIsAFailureOfItsOwn) {
  test::ServiceReceiver receiver(200, R"({"code":0})");
  config::NotifySettings settings;
  settings.ntfyUrl = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/t";
  settings.feishuWebhook = receiver.baseUrl() + "/hook";
  MessageSender sender([&] { return settings; });
  auto outcomes = sender.sendNow(testNotice());
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].channel, "ntfy");
  EXPECT_NE(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].channel, "feishu");
  EXPECT_EQ(outcomes[1].error, "");
}

// Default settings already hold the API addresses of Telegram, ServerChan and PushPlus. Those
// alone must not make a channel, so the result is an empty list and not a list of failures.
TEST(MessageSender, WithNothingConfiguredNothingIsSent) {
  config::NotifySettings settings;
  MessageSender sender([&] { return settings; });
  EXPECT_TRUE(sender.sendNow(testNotice()).empty());
}

}  // namespace
}  // namespace ombrix::notify
