#include "serve/support/dripping_heads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ombrix::test {

DrippingHeads::DrippingHeads(int port, std::string headStart, std::vector<std::string> from, std::size_t count)
    : port_(port), headStart_(std::move(headStart)), from_(std::move(from)), fds_(count, -1) {
  for (std::size_t i = 0; i < count; ++i) open(i);
}

DrippingHeads::~DrippingHeads() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void DrippingHeads::open(std::size_t slot) {
  if (fds_[slot] >= 0) ::close(fds_[slot]);
  fds_[slot] = -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::to_string(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, from_[slot % from_.size()].c_str(), &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind to " + from_[slot % from_.size()]);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes a loopback connection before the server accepts it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, headStart_.data(), headStart_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    // Refused now: tried again at the next drip.
    ::close(fd);
    return;
  }
  fds_[slot] = fd;
}

std::size_t DrippingHeads::drip() {
  std::size_t reopened = 0;
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    bool closed = fds_[i] < 0;
    if (!closed) {
      pollfd p{fds_[i], POLLIN, 0};
      char byte = 'a';
      // Anything to read is the server's end (or a refusal before it).
      closed = ::poll(&p, 1, 0) > 0 || ::send(fds_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
    }
    if (!closed) continue;
    open(i);
    ++reopened;
  }
  return reopened;
}

}  // namespace ombrix::test
