#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "frontends/desktop/view_link.h"

namespace ombrix::desktop {

// A handle to drive the open window from a worker thread: tests and tools use it to read
// the page, take a picture and close the window. Copyable; every method is safe after
// the window closed (it then reports an error or does nothing). Not for the main thread,
// since the methods wait for it.
class WindowControl {
 public:
  explicit WindowControl(std::shared_ptr<ViewLink> link) : link_(std::move(link)) {}

  // Runs `body` as the body of an async function in the page and returns its value as
  // JSON text ("null" for no value); a thrown exception or rejection is the error.
  [[nodiscard]] Result<std::string> evaluate(const std::string& body) const;

  // Saves what the window's web view shows as a PNG file.
  [[nodiscard]] Status snapshot(const std::string& pngPath) const;

  // Runs `work` on the main thread with the window and waits for it. False when the
  // window closed first.
  [[nodiscard]] bool runOnWindow(std::function<void(GtkWindow* window)> work) const;

  // Closes the window, as the user's close button does.
  void close() const;

 private:
  // A safety net for a web process that stopped answering, never a normal wait.
  static constexpr std::chrono::seconds kAnswerLimit{120};

  std::shared_ptr<ViewLink> link_;
};

}  // namespace ombrix::desktop
