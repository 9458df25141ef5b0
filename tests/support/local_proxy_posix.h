#pragma once

#include <optional>
#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A real proxy server from the system's packages, started on a loopback address of its
// own (127.0.0.2, 127.0.0.3, ...) and connecting out from that address too, so that a
// server behind it sees which proxy a request came through. Ended with the object.
class LocalProxy {
 public:
  enum class Kind {
    kHttp,    // tinyproxy
    kSocks5,  // microsocks
  };

  LocalProxy(Kind kind, std::string address);
  ~LocalProxy();
  LocalProxy(const LocalProxy&) = delete;
  LocalProxy& operator=(const LocalProxy&) = delete;

  // Whether it is up and accepting connections (false: the program is missing or failed).
  [[nodiscard]] bool ready() const { return ready_; }
  // "http://127.0.0.2:<port>" or "socks5h://127.0.0.3:<port>".
  [[nodiscard]] std::string url() const;
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  Kind kind_;
  std::string address_;
  int port_ = 0;
  TempDir dir_;
  std::optional<platform::ChildProcess> child_;
  bool ready_ = false;
};

}  // namespace ombrix::test
