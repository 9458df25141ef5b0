#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include "platform/winsock_win32.h"

namespace ombrix::platform {

bool ensureWinsock() {
  // Thread-safe once-only start, and never torn down: other code may use sockets until
  // the very end of the process.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace ombrix::platform
