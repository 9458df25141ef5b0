#pragma once

#include <cstddef>
#include <vector>

namespace ombrix::test {

// Many TCP connections to a loopback port, opened at once and never written to, as a
// careless or hostile crowd holds them.
class IdleFlood {
 public:
  // Opens `count` connections without waiting for any of them; throws when this process
  // cannot make that many sockets.
  IdleFlood(int port, std::size_t count);
  ~IdleFlood();
  IdleFlood(const IdleFlood&) = delete;
  IdleFlood& operator=(const IdleFlood&) = delete;

  // Opens again, all at once, every connection the server has closed (or refused); how
  // many that were.
  std::size_t refill();

 private:
  void open(std::size_t slot);

  int port_;
  std::vector<int> fds_;
};

// The descriptors `pid` holds open now (its /proc/<pid>/fd entries); -1 when unreadable.
[[nodiscard]] int openDescriptors(int pid);

}  // namespace ombrix::test
