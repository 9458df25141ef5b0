// The [notify] section's message channels and events, and how secrets are shown.
#include <gtest/gtest.h>

#include "core/config/config.h"

namespace ombrix::config {
namespace {

// The three API address keys are left out of the text, so the values checked for them are the
// built-in defaults. A changed default would otherwise go unnoticed, as the channel tests replace
// these addresses with loopback ones.
TEST(NotifySettings, EveryKeyIsReadAndTheServicesAddressesHaveTheRealDefaults) {
  auto c = parse(
      "[notify]\n"
      "ntfy_url = https://ntfy.sh/ombrix-x1\n"
      "bark_url = https://api.day.app/KEY1\n"
      "telegram_bot_token = 123:abc\n"
      "telegram_chat_id = 42\n"
      "serverchan_key = SCTkey\n"
      "pushplus_token = pptoken\n"
      "dingtalk_webhook = https://oapi.dingtalk.com/robot/send?access_token=t\n"
      "wecom_webhook = https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k\n"
      "feishu_webhook = https://open.feishu.cn/open-apis/bot/v2/hook/h\n"
      "smtp_url = smtps://smtp.example.test:465\n"
      "smtp_user = me@example.test\n"
      "smtp_password = pw\n"
      "mail_from = me@example.test\n"
      "mail_to = a@example.test, b@example.test\n"
      "events = finished, failed,disk_low\n");
  const NotifySettings& n = c->notify;
  EXPECT_TRUE(n.problems.empty());
  EXPECT_EQ(n.ntfyUrl, "https://ntfy.sh/ombrix-x1");
  EXPECT_EQ(n.barkUrl, "https://api.day.app/KEY1");
  EXPECT_EQ(n.telegramBotToken, "123:abc");
  EXPECT_EQ(n.telegramChatId, "42");
  EXPECT_EQ(n.telegramApi, "https://api.telegram.org");
  EXPECT_EQ(n.serverchanKey, "SCTkey");
  EXPECT_EQ(n.serverchanApi, "https://sctapi.ftqq.com");
  EXPECT_EQ(n.pushplusToken, "pptoken");
  EXPECT_EQ(n.pushplusApi, "https://www.pushplus.plus/send");
  EXPECT_EQ(n.dingtalkWebhook, "https://oapi.dingtalk.com/robot/send?access_token=t");
  EXPECT_EQ(n.wecomWebhook, "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k");
  EXPECT_EQ(n.feishuWebhook, "https://open.feishu.cn/open-apis/bot/v2/hook/h");
  EXPECT_EQ(n.smtpUrl, "smtps://smtp.example.test:465");
  EXPECT_EQ(n.smtpPassword, "pw");
  // The setting is one comma-separated string; the split also trims the space after the comma.
  EXPECT_EQ(mailRecipients(n), (std::vector<std::string>{"a@example.test", "b@example.test"}));
  // The list mixes "finished, failed" with "failed,disk_low", so spaces around the commas must not
  // matter. The order is kept as written.
  EXPECT_EQ(n.events, (std::vector<std::string>{"finished", "failed", "disk_low"}));
  EXPECT_FALSE(n.wants("started"));
  EXPECT_TRUE(n.wants("disk_low"));
}

struct ProblemCase {
  const char* name;
  const char* ini;
  std::vector<std::string> problems;
};
// Googletest finds this by the type's namespace and uses it to print a parameter. Without it the
// struct would be shown as raw bytes, pointers included.
void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class NotifyProblems : public ::testing::TestWithParam<ProblemCase> {};

// A value that is not usable is named by its key, never shown, and keeps the default.
TEST_P(NotifyProblems, NameTheKeyAndKeepTheDefault) {
  auto c = parse(GetParam().ini);
  // Compares the full list, so a second complaint about the same key would fail as well.
  EXPECT_EQ(c->notify.problems, GetParam().problems);
  const NotifySettings defaults;
  // Each case breaks one key, but all five are compared every time, so a bad value must not spill
  // over into another setting.
  EXPECT_EQ(c->notify.ntfyUrl, defaults.ntfyUrl);
  EXPECT_EQ(c->notify.telegramApi, defaults.telegramApi);
  EXPECT_EQ(c->notify.smtpUrl, defaults.smtpUrl);
  EXPECT_EQ(c->notify.mailTo, defaults.mailTo);
  EXPECT_EQ(c->notify.events, defaults.events);
}

// Which schemes are allowed depends on the key: an https address, fine for ntfy, is refused for
// smtp_url. The message for an unknown event does quote the word, unlike those for addresses.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyProblems,
    ::testing::Values(
        ProblemCase{"FileAddress", "[notify]\nntfy_url = file:///etc/passwd-t0ken\n", {"ntfy_url (不是 http 或 https 地址)"}},
        ProblemCase{"ApiNotHttp", "[notify]\ntelegram_api = ftp://api.test\n", {"telegram_api (不是 http 或 https 地址)"}},
        ProblemCase{"MailServerOverHttp", "[notify]\nsmtp_url = https://mail.test\n", {"smtp_url (不是 smtp 或 smtps 地址)"}},
        ProblemCase{"BadRecipient", "[notify]\nmail_to = a@example.test, <evil>\n", {"mail_to (不是有效的邮箱地址)"}},
        ProblemCase{"UnknownEvent", "[notify]\nevents = started, stopped\n", {"events (未知的事件: stopped)"}}));

// The word "none" is needed because a missing key means every event. Writing the setting back must
// give "none" again, or the empty list would be read as all events next time.
TEST(NotifySettings, NoneTurnsEveryEventOff) {
  auto c = parse("[notify]\nevents = none\n");
  EXPECT_TRUE(c->notify.events.empty());
  EXPECT_EQ(notifyValue(c->notify, *findNotifyKey("events")), "none");
  EXPECT_EQ(parse("")->notify.events.size(), kNotifyEvents.size());  // all of them by default
}

// Each of these Chinese characters takes three bytes in UTF-8, so four of them keep twelve bytes;
// cutting at four bytes would split the second one. An empty value stays empty without the
// ellipsis, which lets the tab tell an unset secret from a set one.
TEST(NotifySettings, MaskShowsTheFirstFourCharacters) {
  EXPECT_EQ(maskSecret("123456:ABCDEF"), "1234…");
  EXPECT_EQ(maskSecret("密钥很长的值"), "密钥很长…");  // characters, not bytes
  EXPECT_EQ(maskSecret("ab"), "ab…");
  EXPECT_EQ(maskSecret(""), "");
}

}  // namespace
}  // namespace ombrix::config
