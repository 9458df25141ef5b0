// Process entry: the desktop window by default.
#include "core/app/process_entry.h"
#include "frontends/desktop/desktop_window.h"

int main() {
  return ombrix::runProcessEntry([](ombrix::App& app) { return ombrix::desktop::runWindow(app); });
}
