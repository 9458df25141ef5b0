#pragma once

#include <chrono>

namespace ombrix::chat {

// The times of a recording's chat.
struct ChatTimes {
  // The room's page must load within `loadLimit` and open its chat socket within
  // `socketWait` of its load.
  std::chrono::milliseconds loadLimit{25000};
  std::chrono::milliseconds socketWait{20000};
  // Connecting to the channel, TLS and the upgrade included.
  std::chrono::milliseconds openLimit{15000};
  // A heartbeat goes out this often (the channel closes a client that sends none); a
  // connection that gets no frame for `quietLimit` is taken to be dead.
  std::chrono::milliseconds heartbeat{10000};
  std::chrono::milliseconds quietLimit{60000};
  // After a loss the channel is opened again, the first time after `reopenPause`, then
  // after twice as long each time up to `reopenPauseMax` until frames arrive again.
  std::chrono::milliseconds reopenPause{2000};
  std::chrono::milliseconds reopenPauseMax{60000};
};

}  // namespace ombrix::chat
