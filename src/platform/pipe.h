#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/error.h"

namespace ombrix::platform {

// An owned pipe end (a file descriptor here, a HANDLE on Windows, held in the same int);
// closed when the object goes. Every end this layer creates is closed on exec (not
// inheritable on Windows), so unrelated children never inherit it.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(int fd) : fd_(fd) {}
  PipeEnd(PipeEnd&& other) noexcept;
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd();

  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }
  void close();
  // Gives up ownership.
  [[nodiscard]] int release();

  // Reads what is available, blocking until something is; 0 means end of file.
  [[nodiscard]] Result<std::size_t> readSome(char* buffer, std::size_t size) const;

  // Writes all bytes. A reader that has gone gives an error, never SIGPIPE.
  [[nodiscard]] Status writeAll(std::string_view bytes) const;

 private:
  int fd_ = -1;
};

struct Pipe {
  PipeEnd readEnd;
  PipeEnd writeEnd;
};

[[nodiscard]] Result<Pipe> makePipe();

enum class Readiness {
  kReadable,  // data or end of file can be read without blocking
  kTimeout,
  kWoken,     // the Wakeup was signalled
};

class Wakeup;

// Waits until `end` is readable, `wakeup` (may be null) is signalled, or `timeout`
// passes. Windows cannot wait on anonymous pipes: there both are looked at every 10 ms.
[[nodiscard]] Readiness waitReadable(const PipeEnd& end, const Wakeup* wakeup,
                                     std::chrono::milliseconds timeout);

// Wakes a thread blocked in waitReadable from any other thread (a self-pipe). A signal
// stays pending until drain(), so one sent just before the wait is not lost.
class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  [[nodiscard]] bool valid() const { return pipe_.readEnd.isOpen(); }
  void signal() const;
  // Clears pending signals; the waiter then looks again at why it was woken.
  void drain() const;

 private:
  Pipe pipe_;
  friend Readiness waitReadable(const PipeEnd&, const Wakeup*, std::chrono::milliseconds);
};

}  // namespace ombrix::platform
