#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontends/serve/request_head.h"

namespace ombrix::serve {

// One connection of the HTTP server, as the server library reads and writes it. A
// request's head is read here first, as it arrives (receiveHead(), on the acceptor's
// thread, without blocking), and only a complete one goes to the library: the library
// grows a line without end while it waits for its end, so a peer could fill the memory
// with one header line. Used by one thread at a time: the acceptor while the head
// arrives, then the worker that serves the request.
class ConnectionStream final : public httplib::Stream {
 public:
  struct Limits {
    std::chrono::milliseconds read;   // each wait for bytes of a body
    std::chrono::milliseconds write;  // each wait to send
    RequestHeadScanner::Limits head;
  };
  enum class Head {
    kNone,        // no byte of a next request yet
    kIncomplete,  // some of it
    kComplete,    // all of it, buffered: the library reads it without waiting
    kTooLarge,    // past a limit: to be refused
    kEnded,       // the peer closed, or the connection failed
  };

  // `stopping` is asked while waiting, so a server stop ends every wait soon.
  ConnectionStream(socket_t socket, Limits limits, std::function<bool()> stopping);

  // Reads what has arrived of the head, once (the socket is readable, so this does not
  // block), and says how far it is.
  Head receiveHead();
  // After a request: the next head begins with what was read ahead already (a pipelined
  // request), and this says how far that is.
  Head nextHead();
  [[nodiscard]] Head head() const { return head_; }

  // The library's own handling of ranges answers some wrongly and cannot be switched
  // off, so a complete head reaches it without its Range fields; this gives them back to
  // the parsed request, for the routes that answer ranges themselves.
  void restoreRangeFields(httplib::Request& request) const;

  // Until reset, every write must be done by `until` however slowly the peer reads.
  void setWriteDeadline(std::optional<std::chrono::steady_clock::time_point> until) { writeDeadline_ = until; }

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
  [[nodiscard]] std::size_t buffered() const { return end_ - start_; }
  void compact();
  Head scanHead();

  socket_t socket_;
  Limits limits_;
  std::function<bool()> stopping_;
  // What was read and not yet taken by the library: from start_ to end_.
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  RequestHeadScanner scanner_;
  Head head_ = Head::kNone;
  std::vector<std::string> ranges_;  // the Range fields of the head in the buffer
  std::optional<Clock::time_point> writeDeadline_;
};

}  // namespace ombrix::serve
