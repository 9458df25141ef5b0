#include "frontends/desktop/stop_signal_watch.h"

#include <signal.h>

#include <glib-unix.h>
#include <glib.h>

namespace ombrix::desktop {

namespace {

// What one source runs; GLib owns it and frees it when the source goes.
struct Watch {
  int signal = 0;
  std::function<void(int)> onStop;
};

gboolean onSignal(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->onStop(watch->signal);
  return G_SOURCE_CONTINUE;
}

void freeWatch(gpointer data) { delete static_cast<Watch*>(data); }

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void(int)> onStop) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Under nohup the hang-up stays ignored, as the user asked.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    guint id = g_unix_signal_add_full(G_PRIORITY_HIGH, signal, onSignal, new Watch{signal, onStop}, freeWatch);
    if (id != 0) sources_.push_back(id);
  }
}

StopSignalWatch::~StopSignalWatch() {
  // GLib puts the default handling back when a signal's last source goes.
  for (unsigned id : sources_) g_source_remove(id);
}

}  // namespace ombrix::desktop
