#include "support/local_server.h"

#include <chrono>
#include <stdexcept>

namespace ombrix::test {

LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) {}

LocalServer::LocalServer(const TestCertificate& cert)
    : server_(std::make_unique<httplib::SSLServer>(cert.chainFile.c_str(), cert.keyFile.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket is bound, so connections queue even before the loop runs; wait anyway so
  // a test's first request is not racing the thread's start.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LocalServer::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace ombrix::test
