#include "support/local_proxy_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ombrix::test {

namespace {

// A port free on `address` now (the proxy takes it a moment later).
int freePort(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  int port = 0;
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    port = ntohs(sa.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

LocalProxy::LocalProxy(Kind kind, std::string address) : kind_(kind), address_(std::move(address)) {
  port_ = freePort(address_);
  if (port_ == 0) return;
  platform::SpawnOptions spawn;
  if (kind_ == Kind::kHttp) {
    const std::string conf = dir_.file("tinyproxy.conf");
    std::ofstream(conf) << "Port " << port_ << "\nListen " << address_ << "\nBind " << address_
                        << "\nTimeout 30\nMaxClients 50\nLogLevel Critical\nAllow 127.0.0.0/8\n"
                        << "User nobody\nGroup nogroup\n";
    spawn.argv = {"tinyproxy", "-d", "-c", conf};
  } else {
    spawn.argv = {"microsocks", "-i", address_, "-p", std::to_string(port_), "-b", address_};
  }
  spawn.stdoutTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(spawn);
  if (!child.ok()) return;
  child_.emplace(std::move(child.value()));
  // Up within a second or two; the bound only keeps a broken run from hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (child_->waitFor(std::chrono::milliseconds(0))) return;  // it ended
    if (accepts(address_, port_)) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LocalProxy::~LocalProxy() {
  if (child_) child_->killAndWait();
}

std::string LocalProxy::url() const {
  return std::string(kind_ == Kind::kHttp ? "http://" : "socks5h://") + address_ + ":" + std::to_string(port_);
}

}  // namespace ombrix::test
