#pragma once

#include <sys/types.h>

namespace ombrix::platform {

// fork() on a thread that lives as long as the process, with `inChild(arg)` run in the
// child (it must not return; only async-signal-safe calls). The parent-death signal a
// child sets fires when the *thread* that forked it ends, not the process: a child
// forked on a short-lived worker (a page call, a probe) would be killed as soon as that
// worker returned. Returns the child's pid, or -1 with errno set.
pid_t forkOnLastingThread(void (*inChild)(const void* arg), const void* arg);

}  // namespace ombrix::platform
