/*
 * Holds a fixed number of loopback TCP connections, one descriptor per slot, and sends nothing on
 * them. The constructor fills each slot with a non-blocking connect; refill later polls them all
 * at once and replaces the ones that have ended. A separate helper counts a process's descriptors
 * through /proc.
 */
#include "serve/support/idle_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ombrix::test {

IdleFlood::IdleFlood(int port, std::size_t count) : port_(port), fds_(count, -1) {
  for (std::size_t i = 0; i < count; ++i) open(i);
}

IdleFlood::~IdleFlood() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void IdleFlood::open(std::size_t slot) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::to_string(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Not waited for: a connection still on its way is left to finish by itself.
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  fds_[slot] = fd;
}

std::size_t IdleFlood::refill() {
  std::vector<pollfd> polled;
  polled.reserve(fds_.size());
  for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
  if (::poll(polled.data(), polled.size(), 0) <= 0) return 0;
  std::size_t reopened = 0;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents == 0) continue;
    char byte;
    // Peeking leaves any data unread. Data or EAGAIN means the connection still stands; 0 is an
    // orderly close, and that or another error, such as a refused connect, has the slot opened
    // again.
    ssize_t n = ::recv(fds_[i], &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
    ::close(fds_[i]);
    open(i);
    ++reopened;
  }
  return reopened;
}

int openDescriptors(int pid) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  // An error part way through the walk also gives -1, not a partial count.
  return ec ? -1 : n;
}

}  // namespace ombrix::test
