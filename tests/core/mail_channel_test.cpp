// Mail over SMTP: a loopback SMTP server receives the notice; its envelope, login,
// headers and body are checked.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <map>
#include <string>

#include <re2/re2.h>

#include "detector_test_support.h"
#include "core/notify/mail_channel.h"
#include "core/notify/message_sender.h"
#include "support/smtp_receiver.h"

namespace ombrix::notify {
namespace {

// Mail bodies wrap base64 into lines, and EVP_DecodeBlock accepts no line breaks between groups,
// so CR and LF go first. It turns every four characters into three bytes and counts padding as
// zero bytes, which are cut off again: "TQ==" gives n = 3, padding 2, one byte "M". Malformed
// input gives a negative n and so an empty string.
std::string fromBase64(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - padding);
  return out;
}

struct ParsedMail {
  std::map<std::string, std::string> headers;
  std::string body;
};

// Expects a blank line after the headers and each header on one line as "Name: value". Skipping
// colon + 2 drops the colon and the single space after it. A repeated header name keeps its last
// value.
ParsedMail parse(const std::string& data) {
  ParsedMail mail;
  const auto split = data.find("\r\n\r\n");
  std::string head = data.substr(0, split);
  mail.body = data.substr(split + 4);
  std::size_t start = 0;
  while (start < head.size()) {
    auto end = head.find("\r\n", start);
    // The cut at the blank line leaves the last header without its CRLF, so that line ends where
    // the head ends.
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(start, end - start);
    const auto colon = line.find(':');
    mail.headers[line.substr(0, colon)] = line.substr(colon + 2);
    start = end + 2;
  }
  return mail;
}

// FindAndConsume moves the input past each match, so whatever stands between two encoded words is
// dropped, as RFC 2047 asks for the white space there. A value without encoded words gives an
// empty string.
std::string decodedWords(const std::string& value) {
  static const RE2 kWord(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  re2::StringPiece input(value);
  std::string word;
  std::string out;
  while (RE2::FindAndConsume(&input, kWord, &word)) out += fromBase64(word);
  return out;
}

config::NotifySettings mailSettings(const std::string& url) {
  config::NotifySettings s;
  s.smtpUrl = url;
  s.smtpUser = "ombrix@example.test";
  s.smtpPassword = "mail-pass-31337";
  s.mailFrom = "ombrix@example.test";
  s.mailTo = "alice@example.test, bob@example.test";
  return s;
}

TEST(MailChannel, DeliversANoticeToEveryRecipientAfterLoggingIn) {
  test::SmtpReceiver server;
  const config::NotifySettings settings = mailSettings(server.url());
  // The lambda holds a reference, so settings must be declared before the sender and outlive it.
  MessageSender sender([&] { return settings; });
  Notice notice = blockedNotice(std::chrono::minutes(10));
  notice.body += "\n.a line that starts with a dot";  // SMTP would end the data at a bare "."

  auto outcomes = sender.sendNow(notice);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].channel, "email");
  EXPECT_EQ(outcomes[0].error, "");
  ASSERT_TRUE(server.waitFor(1));
  const test::SmtpReceiver::Mail got = server.mails()[0];
  // The PLAIN login is NUL, user, NUL, password: 1 + 19 + 1 + 15 = 36 bytes. The length is given
  // because a plain C string would end at the leading NUL.
  EXPECT_EQ(got.authorization, std::string("\0ombrix@example.test\0mail-pass-31337", 36));
  EXPECT_EQ(got.from, "ombrix@example.test");
  EXPECT_EQ(got.to, (std::vector<std::string>{"alice@example.test", "bob@example.test"}));

  const ParsedMail mail = parse(got.data);
  EXPECT_EQ(mail.headers.at("From"), "Ombrix <ombrix@example.test>");
  EXPECT_EQ(mail.headers.at("To"), "alice@example.test, bob@example.test");
  EXPECT_EQ(decodedWords(mail.headers.at("Subject")), notice.title);
  EXPECT_EQ(mail.headers.at("MIME-Version"), "1.0");
  EXPECT_EQ(mail.headers.at("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(mail.headers.at("Content-Transfer-Encoding"), "base64");
  EXPECT_TRUE(RE2::FullMatch(mail.headers.at("Date"), R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000)"))
      << mail.headers.at("Date");
  EXPECT_TRUE(RE2::FullMatch(mail.headers.at("Message-ID"), R"(<\d+\.ombrix@example\.test>)"));
  // The sent text ends in a newline and uses CRLF throughout. The line that starts with a dot must
  // come back unchanged.
  std::string expected = notice.body + "\n";
  RE2::GlobalReplace(&expected, "\n", "\r\n");
  EXPECT_EQ(fromBase64(mail.body), expected);
}

TEST(MailChannel, ARefusedRecipientIsAFailureThatNeverShowsThePassword) {
  test::LogCapture log;
  test::SmtpReceiver server(/*refuseRecipients=*/true);
  const config::NotifySettings settings = mailSettings(server.url());
  MessageSender sender([&] { return settings; });
  sender.send(loginExpiredNotice("账号甲"));
  // send hands back no outcome, so the log is polled. Only once the failure line is there does a
  // count of zero for the password mean anything.
  EXPECT_TRUE(test::eventually([&] { return log.count("email 通知发送失败") == 1; }));
  EXPECT_EQ(log.count("mail-pass-31337"), 0);
  EXPECT_TRUE(server.mails().empty());
}

// The input is 20820 whole days after Thursday 1970-01-01 plus 76654 seconds, which is 21:17:34;
// 20820 mod 7 is 2, hence Saturday. The day keeps its leading zero.
TEST(MailChannel, MailDateIsUtcInTheMailForm) {
  // 2027-01-02 21:17:34 UTC, a Saturday.
  EXPECT_EQ(mailDate(std::chrono::system_clock::from_time_t(1798924654)), "Sat, 02 Jan 2027 21:17:34 +0000");
}

}  // namespace
}  // namespace ombrix::notify
