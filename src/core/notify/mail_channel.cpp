/*
 * Turns a notice into a plain-text mail and hands it to the SMTP client, as one entry in the list
 * of message channels. The entry is a name, a test whether the settings suffice, and a delivery
 * function that receives settings, notice and limits anew on each call. Delivery reads the clock
 * once, and composeMail takes both the Date and the Message-ID from that one instant. No state is
 * kept between calls.
 */
#include "core/notify/mail_channel.h"

#include <fmt/format.h>

#include "core/http/smtp_mail.h"
#include "core/notify/channels.h"
#include "core/notify/mime_text.h"

namespace ombrix::notify {

namespace {

// Lines end in CRLF on the wire, whatever the text used.
std::string crlfLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every CR is dropped and one is put before each LF, so "a\nb" and "a\r\nb" both become
    // "a\r\nb", never "\r\r\n".
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

std::string domainOf(const std::string& mailbox) {
  const auto at = mailbox.find('@');
  // Without an '@' a placeholder domain is returned, so that the Message-ID still has a right-hand
  // side.
  return at == std::string::npos ? "ombrix.invalid" : mailbox.substr(at + 1);
}

}  // namespace

std::string mailDate(std::chrono::system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // floor rounds towards the past even before 1970, where a cast would round up, so the time of
  // day below is never negative.
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(when - day)};
  // c_encoding counts from Sunday as 0, which fits kDays; months count from 1, so January reads
  // kMonths[0].
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays[std::chrono::weekday{day}.c_encoding()],
                     static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::string composeMail(const config::NotifySettings& settings, const Notice& notice,
                        std::chrono::system_clock::time_point now) {
  std::string to;
  for (const std::string& box : config::mailRecipients(settings)) to += (to.empty() ? "" : ", ") + box;
  const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::string mail;
  mail += "Date: " + mailDate(now) + "\r\n";
  mail += "From: Ombrix <" + settings.mailFrom + ">\r\n";
  mail += "To: " + to + "\r\n";
  // A line break in the title is not printable ASCII, so headerText encodes it and it cannot begin
  // a header line of its own.
  mail += "Subject: " + headerText(notice.title) + "\r\n";
  mail += fmt::format("Message-ID: <{}.ombrix@{}>\r\n", stamp, domainOf(settings.mailFrom));
  mail += "MIME-Version: 1.0\r\n";
  mail += "Content-Type: text/plain; charset=UTF-8\r\n";
  mail += "Content-Transfer-Encoding: base64\r\n";
  // The empty line ends the headers; a header added after it would be read as body text.
  mail += "\r\n";
  // Line ends are converted before the encoding, because base64 hides them: the CRLFs that
  // base64Lines adds only wrap the encoded text.
  mail += base64Lines(crlfLines(notice.body + "\n"));
  return mail;
}

Channel mailChannel() {
  return {"email",
          [](const config::NotifySettings& s) {
            // User and password are not asked for, so a server without a login counts as
            // configured too.
            return !s.smtpUrl.empty() && !s.mailFrom.empty() && !config::mailRecipients(s).empty();
          },
          [](const config::NotifySettings& s, const Notice& notice, const DeliveryLimits& limits) -> Status {
            http::MailSubmission mail{s.smtpUrl,
                                      s.smtpUser,
                                      s.smtpPassword,
                                      s.mailFrom,
                                      config::mailRecipients(s),
                                      composeMail(s, notice, std::chrono::system_clock::now())};
            http::MailOptions options;
            options.connectTimeout = limits.timeout;
            options.timeout = limits.timeout;
            options.cancelled = limits.cancelled;
            return http::sendMail(mail, options);
          }};
}

}  // namespace ombrix::notify
