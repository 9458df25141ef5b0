#pragma once

namespace ombrix::platform {

// Starts Winsock once for the whole process (never stopped: it ends with the process).
// Every socket call needs it first, and the libraries that use sockets here start it
// only on their own paths (curl in its global set-up), so each socket function of this
// layer makes sure of it. True when Winsock is usable.
bool ensureWinsock();

}  // namespace ombrix::platform
