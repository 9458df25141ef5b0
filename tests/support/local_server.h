#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "support/test_certificate.h"

namespace ombrix::test {

// An HTTP or HTTPS server on 127.0.0.1 at a free port, serving from its own thread until
// the object goes. Routes are added through server() before start().
class LocalServer {
 public:
  // Plain HTTP.
  LocalServer();
  // HTTPS with the test certificate's chain and key.
  explicit LocalServer(const TestCertificate& cert);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start();
  void stop();

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] bool tls() const { return tls_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  [[nodiscard]] std::string baseUrl() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace ombrix::test
