#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ombrix::serve {

// One connection of the HTTP server, as the server library reads and writes it, with a
// time limit on a request's head as a whole: a peer that sends its request line and
// headers a byte at a time cannot hold the connection beyond that limit, however often
// it sends. Used by one thread at a time: the worker that serves the connection's request.
class ConnectionStream final : public httplib::Stream {
 public:
  struct Limits {
    std::chrono::milliseconds read;     // each wait for bytes of a body
    std::chrono::milliseconds write;    // each wait to send
    std::chrono::milliseconds headers;  // a whole request line and headers
  };

  // `stopping` is asked while waiting, so a server stop ends every wait soon.
  ConnectionStream(socket_t socket, Limits limits, std::function<bool()> stopping);

  // Whether bytes of a next request have been read ahead already (a pipelined request):
  // then it is served at once, without waiting for the socket.
  [[nodiscard]] bool hasBuffered() const { return bufferStart_ < bufferEnd_; }
  // A request begins: its head must be complete before the header limit passes.
  void beginRequest();
  // Its head is complete; reads wait the plain read limit again.
  void headersComplete() { headDeadline_.reset(); }
  // Whether a read gave up because the head took too long.
  [[nodiscard]] bool headTimedOut() const { return headTimedOut_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Waits until the socket is readable or `until` passes (or the server stops).
  bool waitReadableUntil(Clock::time_point until) const;

  socket_t socket_;
  Limits limits_;
  std::function<bool()> stopping_;
  std::optional<Clock::time_point> headDeadline_;
  mutable bool headTimedOut_ = false;
  std::array<char, 4096> buffer_{};
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

}  // namespace ombrix::serve
