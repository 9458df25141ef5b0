#pragma once

#include <chrono>
#include <string>

namespace ombrix::test {

// A plain TCP connection to a loopback port, for requests no HTTP client would send:
// broken lengths, bodies that never end, heads sent a byte at a time.
class RawConnection {
 public:
  // From `from`, an address of this machine (127.0.0.x: any of them is loopback); throws
  // when it cannot connect.
  explicit RawConnection(int port, const std::string& from = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server has closed the connection (or another error).
  bool send(const std::string& bytes);
  // Ends the sending side, as a client does after a body without a length.
  void finishSending();
  // What the server sends until it closes the connection or `limit` passes.
  std::string receiveUntilClosed(std::chrono::milliseconds limit);
  // Reads what has arrived without waiting; true once the server has closed.
  bool peerClosed();
  // What has arrived, without waiting; `closed` tells whether the server has closed.
  std::string receiveWaiting(bool& closed);
  // What the server sent until it sent `end` or `limit` passed; the connection stays open.
  std::string receiveUntil(const std::string& end, std::chrono::milliseconds limit);
  [[nodiscard]] int fd() const { return fd_; }
  // The status of the first answer line in `text`; 0 when there is none.
  static int statusOf(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace ombrix::test
