/*
 * Moves bytes between one socket and the server library under time limits, with a read-ahead
 * buffer in front of small reads. read() drains that buffer first; when it is empty, is_readable()
 * picks the deadline and waitReadableUntil() waits for it. The head deadline set by beginRequest()
 * holds across reads until headersComplete() clears it, so those two calls must bracket the
 * reading of each head.
 */
#include "frontends/serve/connection_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

using namespace std::chrono_literals;

// Waits are cut into slices this long so that a server stop is noticed.
constexpr auto kStopCheck = 200ms;

}  // namespace

ConnectionStream::ConnectionStream(socket_t socket, Limits limits, std::function<bool()> stopping)
    : socket_(socket), limits_(limits), stopping_(std::move(stopping)) {}

bool ConnectionStream::waitReadableUntil(Clock::time_point until) const {
  for (;;) {
    if (stopping_()) return false;
    // Recomputed on each pass, so slices don't extend the wait: 450 ms is waited as about 200, 200
    // and 50. Under a millisecond left truncates to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms) return false;
    switch (platform::waitReadable(socket_, std::min<std::chrono::milliseconds>(left, kStopCheck))) {
      case platform::SocketWait::kReady: return true;
      case platform::SocketWait::kFailed: return false;
      case platform::SocketWait::kTimeout: break;
    }
  }
}

void ConnectionStream::beginRequest() {
  headDeadline_ = Clock::now() + limits_.headers;
  headTimedOut_ = false;
}

bool ConnectionStream::is_readable() const {
  if (bufferStart_ < bufferEnd_) return true;
  Clock::time_point until = Clock::now() + limits_.read;
  // The earlier limit wins: with a 5 s read limit and 2 s left for the head, the wait is 2 s.
  if (headDeadline_ && *headDeadline_ < until) {
    if (waitReadableUntil(*headDeadline_)) return true;
    // A server stop ends the wait too and must not be reported as a slow head.
    headTimedOut_ = !stopping_();
    return false;
  }
  return waitReadableUntil(until);
}

bool ConnectionStream::is_writable() const {
  return platform::waitWritable(socket_, limits_.write) == platform::SocketWait::kReady;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (bufferStart_ == bufferEnd_) {
    if (!is_readable()) return -1;
    // The library reads a request's head a byte at a time: fill a buffer instead.
    if (size >= buffer_.size()) return platform::receiveSome(socket_, ptr, size);
    auto n = platform::receiveSome(socket_, buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    bufferStart_ = 0;
    bufferEnd_ = static_cast<std::size_t>(n);
  }
  // May give fewer bytes than asked: with 10 buffered and 100 wanted it returns 10 at once.
  std::size_t n = std::min(size, bufferEnd_ - bufferStart_);
  std::memcpy(ptr, buffer_.data() + bufferStart_, n);
  bufferStart_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  return platform::sendSome(socket_, ptr, size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  platform::peerAddress(socket_, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  platform::localAddress(socket_, ip, port);
}

}  // namespace ombrix::serve
