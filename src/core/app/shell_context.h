#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace ombrix {

// What the application asks of whatever front end shows the page: the desktop window or
// the headless HTTP server. Handed to App::startup; every method may be called from any
// thread.
class ShellContext {
 public:
  virtual ~ShellContext() = default;

  // Sends one named event with one payload object to the page; reaches only the page's
  // current subscribers.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Opens an address in the user's default browser.
  [[nodiscard]] virtual Status openUrl(const std::string& url) = 0;

  // Shows a folder-selection dialog; the chosen path, or empty text when cancelled.
  [[nodiscard]] virtual Result<std::string> selectDirectory(const std::string& title,
                                                            const std::string& startFolder) = 0;

  // The address the page plays a recording from, by the recording's id.
  [[nodiscard]] virtual std::string mediaUrl(const std::string& recordingId) const = 0;
};

}  // namespace ombrix
