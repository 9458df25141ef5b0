/*
 * Lays the values saved in a JSON file over those of config.ini and writes changes back. The file
 * is read at first use and then held in saved_; only a successful update replaces that copy, so
 * edits made to the file by hand after the first read are not noticed. Public methods take the
 * mutex, while those ending in Locked expect it held. update works on a copy, checks everything,
 * writes the file and only then changes memory, so an update that returns an error leaves the
 * values in use as they were.
 */
#include "core/notify/notify_store.h"

#include "core/log/logger.h"
#include "core/notify/channels.h"
#include "platform/file.h"

namespace ombrix::notify {

namespace {

Error typeError(const std::string& what) { return Error("通知设置格式错误: " + what); }

}  // namespace

NotifyStore::NotifyStore(std::string file) : file_(std::move(file)) {}

std::map<std::string, std::string>& NotifyStore::savedLocked() {
  if (saved_) return *saved_;
  // Filled before the file is read, so a missing or unusable file counts as loaded and empty: it
  // is not read again, nor the warning repeated, at each call.
  saved_.emplace();
  if (platform::fileState(file_) == platform::FileState::kMissing) return *saved_;
  auto text = platform::readFile(file_);
  if (!text) {
    OLOG("⚠️ 无法读取通知设置 {}: {}", file_, text.error().message());
    return *saved_;
  }
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // the next check catches syntax errors and wrong types alike.
  const nlohmann::json doc = nlohmann::json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    OLOG("⚠️ 通知设置 {} 不是 JSON 对象，已忽略", file_);
    return *saved_;
  }
  for (const auto& [key, value] : doc.items()) {
    // Unknown keys and values that are not text are passed over; the next successful update writes
    // the file without them.
    if (config::findNotifyKey(key) != nullptr && value.is_string()) (*saved_)[key] = value.get<std::string>();
  }
  return *saved_;
}

config::NotifySettings NotifyStore::effectiveLocked(const config::NotifySettings& fromConfig) {
  config::NotifySettings out = fromConfig;
  out.problems.clear();
  for (const auto& [name, value] : savedLocked()) {
    // A value the file holds that is not usable (edited by hand) leaves config.ini's.
    if (const config::NotifyKey* key = config::findNotifyKey(name)) (void)config::setNotifyValue(out, *key, value);
  }
  return out;
}

config::NotifySettings NotifyStore::effective(const config::NotifySettings& fromConfig) {
  std::lock_guard lock(mutex_);
  return effectiveLocked(fromConfig);
}

nlohmann::ordered_json NotifyStore::pageView(const config::NotifySettings& fromConfig) {
  // effective locks and unlocks the mutex itself, so it must not be held here; the rest works on
  // the returned copy.
  const config::NotifySettings now = effective(fromConfig);
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  nlohmann::ordered_json secrets = nlohmann::ordered_json::array();
  for (const config::NotifyKey& key : config::notifyKeys()) {
    // The events have a list of their own in the result, so their key is left out of the values.
    if (key.kind == config::NotifyKey::Kind::kEvents) continue;
    const std::string value = config::notifyValue(now, key);
    values[std::string(key.name)] = key.secret ? config::maskSecret(value) : value;
    if (key.secret) secrets.push_back(key.name);
  }
  nlohmann::ordered_json channelsOn = nlohmann::ordered_json::array();
  for (const Channel& channel : channels()) {
    if (channel.configured(now)) channelsOn.push_back(channel.name);
  }
  return {{"events", now.events}, {"values", values}, {"secrets", secrets}, {"channels", channelsOn}};
}

Status NotifyStore::update(const nlohmann::json& given, const config::NotifySettings& fromConfig) {
  if (given.is_null()) return std::nullopt;
  if (!given.is_object()) return typeError("应为对象");
  // Held until the file is written: two saves at once would otherwise start from the same values,
  // and the later one would undo the earlier.
  std::lock_guard lock(mutex_);
  config::NotifySettings next = effectiveLocked(fromConfig);
  std::vector<std::string> problems;
  // Problems are collected rather than returned at once, so one answer covers all unusable values;
  // a wrong JSON type ends the update immediately.
  auto apply = [&](const config::NotifyKey& key, const std::string& text) {
    if (auto problem = config::setNotifyValue(next, key, text)) problems.push_back(std::move(*problem));
  };

  if (auto it = given.find("events"); it != given.end() && !it->is_null()) {
    if (!it->is_array()) return typeError("events 应为数组");
    std::string names;
    for (const auto& name : *it) {
      if (!name.is_string()) return typeError("events 的每一项应为文字");
      names += (names.empty() ? "" : ",") + name.get<std::string>();
    }
    // ["started", "failed"] becomes "started,failed", and an empty array becomes the word "none".
    // The lookup is dereferenced unchecked, so the key table must have an entry "events".
    apply(*config::findNotifyKey("events"), names.empty() ? "none" : names);
  }
  if (auto it = given.find("values"); it != given.end() && !it->is_null()) {
    if (!it->is_object()) return typeError("values 应为对象");
    for (const auto& [name, value] : it->items()) {
      const config::NotifyKey* key = config::findNotifyKey(name);
      if (key == nullptr || key->kind == config::NotifyKey::Kind::kEvents) return typeError("未知的设置项 " + name);
      if (!value.is_string() && !value.is_null()) return typeError(name + " 应为文字");
      // A null counts as empty text: it is applied as such to an ordinary key and leaves a secret
      // unchanged.
      const std::string text = value.is_string() ? value.get<std::string>() : std::string();
      // The tab never receives a secret back: an empty field keeps it.
      if (key->secret && text.empty()) continue;
      apply(*key, text);
    }
  }
  // Comes after the values, so a key named in both ends up empty. The member is written directly,
  // without going through setNotifyValue.
  if (auto it = given.find("clear"); it != given.end() && !it->is_null()) {
    if (!it->is_array()) return typeError("clear 应为数组");
    for (const auto& name : *it) {
      const config::NotifyKey* key = name.is_string() ? config::findNotifyKey(name.get<std::string>()) : nullptr;
      // Keys without a member pointer are refused as well, since the next line dereferences it.
      if (key == nullptr || key->member == nullptr) return typeError("clear 中有未知的设置项");
      next.*key->member = std::string();
    }
  }
  if (!problems.empty()) {
    std::string list;
    for (const std::string& p : problems) list += (list.empty() ? "" : "; ") + p;
    return Error("通知设置未保存: " + list);
  }

  // Only what differs from config.ini is kept.
  std::map<std::string, std::string> saved;
  // With "a" in config.ini, a new "b" is kept and a new "a" drops the entry. A cleared value is
  // kept as empty text if config.ini has one, so that the clearing is recorded.
  for (const config::NotifyKey& key : config::notifyKeys()) {
    std::string value = config::notifyValue(next, key);
    if (value != config::notifyValue(fromConfig, key)) saved[std::string(key.name)] = std::move(value);
  }
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [key, value] : saved) doc[key] = value;
  // Bytes that are not UTF-8 would make dump throw; they are written as U+FFFD instead.
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto error = platform::writeFileAtomically(file_, text, 0600)) return Error::wrap("通知设置保存失败", *error);
  // Set only once the file is written, so memory does not run ahead of what a restart would read.
  saved_ = std::move(saved);
  return std::nullopt;
}

}  // namespace ombrix::notify
