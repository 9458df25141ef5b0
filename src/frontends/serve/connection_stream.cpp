/*
 * Buffers a connection's bytes between the socket and the HTTP library. The acceptor calls
 * receiveHead() until scanHead() finds a whole head; the library then takes it through read(),
 * which goes back to the socket once the buffer is empty. nextHead() starts the cycle again on
 * whatever was read ahead. Waits for input run in slices that check for a stop, while writes are
 * bounded by the write limit and an optional deadline.
 */
#include "frontends/serve/connection_stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

using namespace std::chrono_literals;

// Waits are cut into slices this long so that a server stop is noticed.
constexpr auto kStopCheck = 200ms;
// The library reads a request's head and chunk lines a byte at a time: the buffer is
// filled this much at once instead.
constexpr std::size_t kReadAhead = 4096;

}  // namespace

ConnectionStream::ConnectionStream(socket_t socket, Limits limits, std::function<bool()> stopping)
    : socket_(socket), limits_(limits), stopping_(std::move(stopping)), scanner_(limits.head) {}

void ConnectionStream::compact() {
  if (start_ == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + start_, buffered());
  end_ -= start_;
  start_ = 0;
}

ConnectionStream::Head ConnectionStream::scanHead() {
  switch (scanner_.scan(std::string_view(buffer_.data() + start_, buffered()))) {
    case RequestHeadScanner::State::kIncomplete:
      return head_ = buffered() == 0 ? Head::kNone : Head::kIncomplete;
    case RequestHeadScanner::State::kTooLarge:
      return head_ = Head::kTooLarge;
    case RequestHeadScanner::State::kComplete:
      break;
  }
  // The empty lines before it go; its Range fields are kept aside.
  start_ += scanner_.skipped();
  // Works on a copy, because takeFields shortens the head while body bytes may already follow it
  // in the buffer. If a 300-byte head loses 20 bytes, start_ moves up 20 and the 280 left end
  // right where the body begins.
  std::string head(buffer_.data() + start_, scanner_.length());
  ranges_ = takeFields(head, "Range");
  if (!ranges_.empty()) {
    // The head is shorter now: it ends where the old one did.
    start_ += scanner_.length() - head.size();
    std::memcpy(buffer_.data() + start_, head.data(), head.size());
  }
  return head_ = Head::kComplete;
}

ConnectionStream::Head ConnectionStream::receiveHead() {
  // A decided head stays as it is: reading on would pull body bytes in under the head's limit.
  if (head_ == Head::kComplete || head_ == Head::kTooLarge) return head_;
  compact();
  // One byte past the limit is enough to know the head is too large.
  const std::size_t room = std::min(kReadAhead, limits_.head.maxBytes + 1 - std::min(buffered(), limits_.head.maxBytes));
  // With a limit of 8192 and 8000 bytes buffered, room is 193, so this read can reach 8193 at
  // most. Doubling keeps regrowth rare.
  if (buffer_.size() - end_ < room) buffer_.resize(std::max(buffer_.size() * 2, end_ + room));
  auto n = platform::receiveSome(socket_, buffer_.data() + end_, room);
  // Zero means the peer closed, a negative result that receiving failed; both end the connection.
  if (n <= 0) return head_ = Head::kEnded;
  end_ += static_cast<std::size_t>(n);
  return scanHead();
}

// Bytes left from the previous request would be scanned as a head, so its body must have been
// consumed before this call.
ConnectionStream::Head ConnectionStream::nextHead() {
  compact();
  scanner_.reset();
  ranges_.clear();
  return scanHead();
}

void ConnectionStream::restoreRangeFields(httplib::Request& request) const {
  for (const auto& value : ranges_) request.headers.emplace("Range", value);
}

bool ConnectionStream::waitReadableUntil(Clock::time_point until) const {
  for (;;) {
    if (stopping_()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms) return false;
    // With 500 ms left the waits are 200, 200 and 100 ms, with stopping_ asked before each.
    switch (platform::waitReadable(socket_, std::min<std::chrono::milliseconds>(left, kStopCheck))) {
      case platform::SocketWait::kReady: return true;
      case platform::SocketWait::kFailed: return false;
      case platform::SocketWait::kTimeout: break;
    }
  }
}

bool ConnectionStream::is_readable() const {
  // Buffered bytes must count as readable, since the socket may stay silent while they wait here.
  if (buffered() > 0) return true;
  return waitReadableUntil(Clock::now() + limits_.read);
}

bool ConnectionStream::is_writable() const {
  auto wait = limits_.write;
  if (writeDeadline_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*writeDeadline_ - Clock::now());
    // The cast drops fractions, so less than a millisecond left already counts as past the
    // deadline.
    if (left <= 0ms) return false;
    wait = std::min(wait, left);
  }
  return platform::waitWritable(socket_, wait) == platform::SocketWait::kReady;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (buffered() == 0) {
    if (!is_readable()) return -1;
    // A large read goes straight into the caller's memory, which spares a copy; this is only right
    // while the buffer is empty, or bytes would arrive out of order.
    if (size >= kReadAhead) return platform::receiveSome(socket_, ptr, size);
    if (buffer_.size() < kReadAhead) buffer_.resize(kReadAhead);
    start_ = end_ = 0;
    auto n = platform::receiveSome(socket_, buffer_.data(), kReadAhead);
    if (n <= 0) return n;
    end_ = static_cast<std::size_t>(n);
  }
  // May return fewer bytes than asked: it hands out what is buffered and does not wait for more.
  std::size_t n = std::min(size, buffered());
  std::memcpy(ptr, buffer_.data() + start_, n);
  start_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  // One send may take only part of the data; the count returned tells the caller how much.
  return platform::sendSome(socket_, ptr, size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  platform::peerAddress(socket_, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  platform::localAddress(socket_, ip, port);
}

}  // namespace ombrix::serve
