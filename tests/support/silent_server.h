#pragma once

#include <cstdint>

namespace ombrix::test {

// A TCP port on 127.0.0.1 that accepts connections (through the kernel's backlog) and
// never answers: what a hung peer looks like to a client.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  [[nodiscard]] int port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening (connections are refused).
int closedPort();

}  // namespace ombrix::test
