#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config/notify_settings.h"
#include "core/error.h"

namespace ombrix::notify {

// The [notify] values saved from the settings tab, in their own file beside the data
// file (data/notify.json, readable by its owner alone: it holds tokens). A value saved
// there wins over config.ini's; one equal to config.ini's is not kept, so that later
// edits of config.ini still count for it. Callable from any thread.
class NotifyStore {
 public:
  explicit NotifyStore(std::string file);

  // config.ini's [notify] with the saved values over it.
  [[nodiscard]] config::NotifySettings effective(const config::NotifySettings& fromConfig);

  // What the settings tab shows: {"events": [names on], "values": {key: value},
  // "secrets": [keys shown masked], "channels": [configured channels]}. Secrets are
  // masked (first 4 characters and "…").
  [[nodiscard]] nlohmann::ordered_json pageView(const config::NotifySettings& fromConfig);

  // The tab's save: {"events": [names], "values": {key: text}, "clear": [keys]}, each
  // optional. An empty secret keeps the stored one; "clear" empties it. Nothing is
  // saved when a value is not usable; the error names its key, never the value.
  [[nodiscard]] Status update(const nlohmann::json& given, const config::NotifySettings& fromConfig);

  [[nodiscard]] const std::string& file() const { return file_; }

 private:
  // The saved values, read at first use. Callers hold mutex_.
  std::map<std::string, std::string>& savedLocked();
  [[nodiscard]] config::NotifySettings effectiveLocked(const config::NotifySettings& fromConfig);

  const std::string file_;
  std::mutex mutex_;
  std::optional<std::map<std::string, std::string>> saved_;  // guarded by mutex_
};

}  // namespace ombrix::notify
