/*
 * Converts the text of the [notify] keys into NotifySettings fields and back, driven by one table
 * that ties a key's name to its kind and to the field it fills. A caller gets a NotifyKey from
 * notifyKeys or findNotifyKey and hands it to setNotifyValue or notifyValue, which choose their
 * path by the kind. The event list is a vector and not a string, so it has its own branch in both.
 * A new value is checked before the settings are touched, and a refusal is returned as a message;
 * adding it to `problems` is left to the caller.
 */
#include "core/config/notify_settings.h"

#include <algorithm>
#include <cctype>

namespace ombrix::config {

namespace {

using Kind = NotifyKey::Kind;

bool startsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value travels in a header line or a mail header: a line break would add one.
bool isOneLine(std::string_view text) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
  // count as control characters. A tab inside the text is refused too.
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// user@host, without the characters that would end or bend an SMTP path or a header.
bool isMailbox(std::string_view text) {
  const auto at = text.find('@');
  // Both sides of the "@" must hold something: in "a@" the sign is at 1 and the size is 2, so 1 +
  // 1 >= 2 refuses it.
  if (at == 0 || at == std::string_view::npos || at + 1 >= text.size()) return false;
  if (text.find('@', at + 1) != std::string_view::npos) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || std::string_view("<>\"(),;:\\[]").find(c) != std::string_view::npos;
  });
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // Without a comma, substr(0, npos) takes all that is left, and the loop ends below. "a, ,b"
    // gives "a" and "b".
    std::string_view part = trimmed(text.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<std::string> setEvents(NotifySettings& settings, std::string_view value) {
  // "none" counts only when it stands alone. In "none,failed" it is looked up as an event name, is
  // not found, and the whole value is refused.
  if (trimmed(value) == "none") {
    settings.events.clear();
    return std::nullopt;
  }
  std::vector<std::string> named = splitList(value);
  // All unknown names are gathered before anything is changed, so one message lists them together
  // and the old events stay.
  std::vector<std::string> unknown;
  for (const std::string& name : named) {
    if (std::find(kNotifyEvents.begin(), kNotifyEvents.end(), name) == kNotifyEvents.end()) {
      unknown.push_back(name);
    }
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& name : unknown) list += (list.empty() ? "" : ", ") + name;
    return "events (未知的事件: " + list + ")";
  }
  settings.events.clear();
  // Walking kNotifyEvents instead of `named` gives the fixed order and drops duplicates:
  // "failed,started,failed" is stored as started, failed.
  for (std::string_view name : kNotifyEvents) {
    if (std::find(named.begin(), named.end(), name) != named.end()) settings.events.emplace_back(name);
  }
  return std::nullopt;
}

}  // namespace

bool NotifySettings::wants(std::string_view event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

const std::vector<NotifyKey>& notifyKeys() {
  using S = NotifySettings;
  // Built once, on first use, and never changed, so the pointers findNotifyKey returns stay valid.
  // The null member of "events" must not be dereferenced: code that uses `member` has to rule out
  // kEvents first.
  static const std::vector<NotifyKey> kKeys = {
      {"events", Kind::kEvents, false, nullptr},
      {"webhook_url", Kind::kHttpAddress, true, &S::webhookUrl},
      {"ntfy_url", Kind::kHttpAddress, true, &S::ntfyUrl},
      {"bark_url", Kind::kHttpAddress, true, &S::barkUrl},
      {"telegram_bot_token", Kind::kText, true, &S::telegramBotToken},
      {"telegram_chat_id", Kind::kText, false, &S::telegramChatId},
      {"telegram_api", Kind::kHttpAddress, false, &S::telegramApi},
      {"serverchan_key", Kind::kText, true, &S::serverchanKey},
      {"serverchan_api", Kind::kHttpAddress, false, &S::serverchanApi},
      {"pushplus_token", Kind::kText, true, &S::pushplusToken},
      {"pushplus_api", Kind::kHttpAddress, false, &S::pushplusApi},
      {"dingtalk_webhook", Kind::kHttpAddress, true, &S::dingtalkWebhook},
      {"wecom_webhook", Kind::kHttpAddress, true, &S::wecomWebhook},
      {"feishu_webhook", Kind::kHttpAddress, true, &S::feishuWebhook},
      {"smtp_url", Kind::kMailServer, false, &S::smtpUrl},
      {"smtp_user", Kind::kText, false, &S::smtpUser},
      {"smtp_password", Kind::kText, true, &S::smtpPassword},
      {"mail_from", Kind::kMailbox, false, &S::mailFrom},
      {"mail_to", Kind::kMailbox, false, &S::mailTo},
  };
  return kKeys;
}

const NotifyKey* findNotifyKey(std::string_view name) {
  for (const NotifyKey& key : notifyKeys()) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

std::string notifyValue(const NotifySettings& settings, const NotifyKey& key) {
  if (key.kind != Kind::kEvents) return settings.*key.member;
  // An empty text would not read back as no events, since setNotifyValue takes it as a request for
  // the defaults.
  if (settings.events.empty()) return "none";
  std::string out;
  for (const std::string& name : settings.events) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::optional<std::string> setNotifyValue(NotifySettings& settings, const NotifyKey& key,
                                          std::string_view value) {
  const std::string name(key.name);
  value = trimmed(value);
  if (value.empty()) {
    static const NotifySettings kDefaults;
    if (key.kind == Kind::kEvents) {
      settings.events = kDefaults.events;
    } else {
      settings.*key.member = kDefaults.*key.member;
    }
    return std::nullopt;
  }
  switch (key.kind) {
    case Kind::kEvents:
      return setEvents(settings, value);
    case Kind::kHttpAddress:
      // Handed to the HTTP client, which must not be pointed at files or other protocols.
      if (!isOneLine(value) || !(startsWithFolded(value, "http://") || startsWithFolded(value, "https://"))) {
        return name + " (不是 http 或 https 地址)";
      }
      break;
    case Kind::kMailServer:
      if (!isOneLine(value) || !(startsWithFolded(value, "smtp://") || startsWithFolded(value, "smtps://"))) {
        return name + " (不是 smtp 或 smtps 地址)";
      }
      break;
    case Kind::kText:
      if (!isOneLine(value)) return name + " (含有换行或控制字符)";
      break;
    case Kind::kMailbox: {
      std::vector<std::string> boxes = splitList(value);
      const bool several = key.name == "mail_to";
      if (boxes.empty() || (!several && boxes.size() > 1) ||
          !std::all_of(boxes.begin(), boxes.end(), [](const std::string& b) { return isMailbox(b); })) {
        return name + " (不是有效的邮箱地址)";
      }
      break;
    }
  }
  // kEvents has returned above, so member is not null here. A mail_to list is stored as written,
  // commas included, and split again by mailRecipients.
  settings.*key.member = std::string(value);
  return std::nullopt;
}

std::string maskSecret(std::string_view secret) {
  if (secret.empty()) return {};
  std::size_t end = 0;
  // Counts UTF-8 characters, not bytes, so the cut cannot fall inside one: "éabcd" gives "éabc…",
  // where the part kept is five bytes long.
  for (int characters = 0; characters < 4 && end < secret.size(); ++characters) {
    ++end;  // past the lead byte, then past its continuation bytes
    while (end < secret.size() && (static_cast<unsigned char>(secret[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(secret.substr(0, end)) + "…";
}

// Splits the same way as the check in setNotifyValue, so entries set through it have each passed
// isMailbox. An empty mail_to gives an empty list.
std::vector<std::string> mailRecipients(const NotifySettings& settings) {
  return splitList(settings.mailTo);
}

}  // namespace ombrix::config
