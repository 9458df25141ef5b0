#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::config {

// The events the message channels can be told of, by their names in `events`.
inline constexpr std::array<std::string_view, 6> kNotifyEvents = {
    "started", "finished", "failed", "blocked", "disk_low", "login_expired"};

// Section [notify]: who hears of what the recorder does. The webhook hears of recordings
// starting and ending; the message channels (every address or token that is set) of
// the events `events` names. Secrets (tokens, keys, passwords, addresses that carry a
// token) are never logged.
struct NotifySettings {
  // Receives a JSON POST per recording start and end; empty: none. Only http and https.
  std::string webhookUrl;
  std::string ntfyUrl;  // the topic's address
  std::string barkUrl;  // the device's address, "https://api.day.app/<key>"
  std::string telegramBotToken;
  std::string telegramChatId;
  std::string telegramApi = "https://api.telegram.org";
  std::string serverchanKey;
  std::string serverchanApi = "https://sctapi.ftqq.com";
  std::string pushplusToken;
  std::string pushplusApi = "https://www.pushplus.plus/send";
  std::string dingtalkWebhook;
  std::string wecomWebhook;
  std::string feishuWebhook;
  std::string smtpUrl;  // smtp:// (STARTTLS when offered) or smtps://
  std::string smtpUser;
  std::string smtpPassword;
  std::string mailFrom;
  std::string mailTo;  // one address or several, separated by commas
  // Names from kNotifyEvents, in that order; all of them unless config.ini says less.
  std::vector<std::string> events{kNotifyEvents.begin(), kNotifyEvents.end()};
  // Values that were not understood and left at their defaults, for the detector's log.
  // They name the key only: a value may be a secret.
  std::vector<std::string> problems;

  [[nodiscard]] bool wants(std::string_view event) const;
};

// One key of [notify]: its name, what its value must be, and where it goes.
struct NotifyKey {
  enum class Kind {
    kHttpAddress,  // http:// or https://
    kMailServer,   // smtp:// or smtps://
    kText,         // one line
    kMailbox,      // an address, or (mail_to) several separated by commas
    kEvents,       // names from kNotifyEvents separated by commas, or "none"
  };
  std::string_view name;
  Kind kind;
  bool secret;  // never logged, shown to the page only masked
  std::string NotifySettings::*member;  // null for kEvents
};

// Every key of [notify], in the order the documentation and the page show them.
[[nodiscard]] const std::vector<NotifyKey>& notifyKeys();
[[nodiscard]] const NotifyKey* findNotifyKey(std::string_view name);

// The key's value as config.ini spells it ("none" for no events).
[[nodiscard]] std::string notifyValue(const NotifySettings& settings, const NotifyKey& key);

// Sets the key from config.ini's text; empty text restores the key's default. A value
// that is not usable leaves the key as it was and gives the problem, which names the
// key and never the value.
[[nodiscard]] std::optional<std::string> setNotifyValue(NotifySettings& settings, const NotifyKey& key,
                                                        std::string_view value);

// The first 4 characters of a secret and "…", for the page and diagnostics; empty
// stays empty.
[[nodiscard]] std::string maskSecret(std::string_view secret);

// The addresses of mail_to, trimmed, empty entries left out.
[[nodiscard]] std::vector<std::string> mailRecipients(const NotifySettings& settings);

}  // namespace ombrix::config
