#include "frontends/serve/connection_acceptor.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/log/logger.h"
#include "platform/listen_socket.h"
#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

using namespace std::chrono_literals;

// Connections taken from the listening socket in one go, so that a flood of new ones
// does not keep the waiting ones from being read. (One that a flood pushes out is read
// first, so a whole request in it is served all the same.)
constexpr int kAcceptBatch = 64;
// How long accepting pauses when descriptors ran out (the queued connections wait).
constexpr auto kOutOfDescriptorsPause = 100ms;
// At most one log line this often about connections closed for want of room, and one
// about heads refused.
constexpr auto kNoteEvery = 10s;
// The longest single wait, so that a stop that lost its wake-up is still noticed.
constexpr auto kLongestWait = 1s;

constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 32\r\n"
    "Connection: close\r\n"
    "\r\n"
    "request header fields too large\n";

}  // namespace

// The order in which waiting connections give way, highest first: refused ones, then
// heads arriving, then silent ones.
int ConnectionAcceptor::closingRank(Stage stage) {
  switch (stage) {
    case Stage::kRefused: return 2;
    case Stage::kHead: return 1;
    case Stage::kIdle: return 0;
  }
  return 0;
}

ConnectionAcceptor::ConnectionAcceptor(socket_t listener, Limits limits, platform::SocketPoll& poll,
                                       std::function<bool()> stopping)
    : listener_(listener), limits_(limits), poll_(poll), stopping_(std::move(stopping)) {}

ConnectionAcceptor::~ConnectionAcceptor() {
  waiting_.clear();
  std::lock_guard lock(mutex_);
  givenBack_.clear();
}

bool ConnectionAcceptor::run(const Ready& ready) {
  if (auto e = platform::prepareListener(listener_)) {
    OLOG("❌ HTTP服务无法监听: {}", e->message());
    return false;
  }
  ready_ = &ready;
  bool ok = true;
  std::vector<platform::SocketHandle> sockets;
  std::vector<Position> positions;
  while (ok && !stopping_()) {
    Clock::time_point now = Clock::now();
    takeGivenBack(now);
    closeExpired(now);

    const bool accepting = now >= pausedUntil_;
    sockets.clear();
    positions.clear();
    if (accepting) sockets.push_back(listener_);
    Clock::time_point wakeAt = now + kLongestWait;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      sockets.push_back(it->connection->socket());
      positions.push_back(it);
      wakeAt = std::min(wakeAt, it->until);
    }
    if (!accepting) wakeAt = std::min(wakeAt, pausedUntil_);
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now) + 1ms;

    bool listenerReady = false;
    const std::vector<std::size_t> readable = poll_.wait(sockets, timeout);
    now = Clock::now();
    for (std::size_t i : readable) {
      if (accepting && i == 0) {
        listenerReady = true;
        continue;
      }
      advance(positions[accepting ? i - 1 : i], now);
    }
    if (listenerReady) ok = acceptQueued(Clock::now());
  }
  ready_ = nullptr;
  std::lock_guard lock(mutex_);
  ended_ = true;
  givenBack_.clear();
  return ok;
}

bool ConnectionAcceptor::acceptQueued(Clock::time_point now) {
  for (int n = 0; n < kAcceptBatch; ++n) {
    platform::Accepted accepted = platform::acceptConnection(listener_);
    switch (accepted.kind) {
      case platform::Accepted::Kind::kConnection:
        admit(static_cast<socket_t>(accepted.socket), now);
        break;
      case platform::Accepted::Kind::kNone:
        return true;
      case platform::Accepted::Kind::kOutOfDescriptors:
        // The connections stay queued until a descriptor is free again.
        if (pausedUntil_ <= now) OLOG("⚠️ 文件描述符已用尽，暂停接受新连接");
        pausedUntil_ = now + kOutOfDescriptorsPause;
        return true;
      case platform::Accepted::Kind::kFailed:
        OLOG("❌ HTTP服务的监听套接字出错");
        return false;
    }
  }
  return true;
}

void ConnectionAcceptor::admit(socket_t socket, Clock::time_point now) {
  std::string peer;
  int port = 0;
  (void)platform::peerAddress(socket, peer, port);
  if (!makeRoom(peer, now)) {
    platform::closeSocket(socket);
    return;
  }
  std::unique_ptr<Connection> connection;
  try {
    connection = std::make_unique<Connection>(socket, peer, limits_.stream, stopping_, count_);
  } catch (...) {
    platform::closeSocket(socket);
    throw;
  }
  waiting_.push_back({std::move(connection), Stage::kIdle, now, now + limits_.idle});
}

bool ConnectionAcceptor::makeRoom(const std::string& peer, Clock::time_point now) {
  const bool peerFull = count_.of(peer) >= limits_.maxPerPeer;
  if (!peerFull && count_.total() < limits_.maxConnections) return true;
  noteDropped(now);
  for (;;) {
    Position victim = firstToClose(peerFull ? &peer : nullptr);
    if (victim == waiting_.end()) return false;  // all of them are being served
    // One whose bytes have come meanwhile is read first: its request may be whole now,
    // and then it is served instead.
    if (victim->stage != Stage::kRefused &&
        platform::waitReadable(victim->connection->socket(), 0ms) == platform::SocketWait::kReady) {
      advance(victim, now);
      continue;
    }
    waiting_.erase(victim);
    return true;
  }
}

ConnectionAcceptor::Position ConnectionAcceptor::firstToClose(const std::string* peer) {
  Position first = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (peer != nullptr && it->connection->peer() != *peer) continue;
    if (first == waiting_.end()) {
      first = it;
      continue;
    }
    const int rank = closingRank(it->stage);
    const int firstRank = closingRank(first->stage);
    if (rank > firstRank || (rank == firstRank && it->since < first->since)) first = it;
  }
  return first;
}

void ConnectionAcceptor::advance(Position at, Clock::time_point now) {
  Waiting& w = *at;
  if (w.stage == Stage::kRefused) {
    char dropped[16384];
    auto n = platform::receiveSome(w.connection->socket(), dropped, sizeof dropped);
    if (n > 0) w.drained += static_cast<std::size_t>(n);
    if (n <= 0 || w.drained >= limits_.drainBytes) waiting_.erase(at);
    return;
  }
  switch (w.connection->stream().receiveHead()) {
    case ConnectionStream::Head::kComplete: {
      std::unique_ptr<Connection> connection = std::move(w.connection);
      waiting_.erase(at);
      (*ready_)(std::move(connection));
      return;
    }
    case ConnectionStream::Head::kTooLarge:
      refuse(at, now);
      return;
    case ConnectionStream::Head::kEnded:
      waiting_.erase(at);
      return;
    case ConnectionStream::Head::kIncomplete:
    case ConnectionStream::Head::kNone:
      if (w.stage == Stage::kIdle) {
        w.stage = Stage::kHead;
        w.since = now;
        w.until = now + limits_.headWait;
      }
      return;
  }
}

void ConnectionAcceptor::refuse(Position at, Clock::time_point now) {
  noteRefused(now);
  Waiting& w = *at;
  const socket_t socket = w.connection->socket();
  // The answer is short and the connection has sent nothing back: it fits the socket's
  // buffer, and it is never waited for.
  if (platform::waitWritable(socket, 0ms) == platform::SocketWait::kReady) {
    (void)platform::sendSome(socket, kTooLarge.data(), kTooLarge.size());
  }
  platform::endSending(socket);
  w.stage = Stage::kRefused;
  w.since = now;
  w.until = now + limits_.drainWait;
}

void ConnectionAcceptor::place(std::unique_ptr<Connection> connection, Clock::time_point now) {
  switch (connection->stream().head()) {
    case ConnectionStream::Head::kComplete:
      (*ready_)(std::move(connection));
      return;
    case ConnectionStream::Head::kEnded:
      return;
    case ConnectionStream::Head::kNone:
      waiting_.push_back({std::move(connection), Stage::kIdle, now, now + limits_.idle});
      return;
    case ConnectionStream::Head::kIncomplete:
      waiting_.push_back({std::move(connection), Stage::kHead, now, now + limits_.headWait});
      return;
    case ConnectionStream::Head::kTooLarge:
      waiting_.push_back({std::move(connection), Stage::kHead, now, now + limits_.headWait});
      refuse(std::prev(waiting_.end()), now);
      return;
  }
}

void ConnectionAcceptor::giveBack(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;  // closed here, outside the acceptor
    givenBack_.push_back(std::move(connection));
  }
  poll_.wake();
}

void ConnectionAcceptor::takeGivenBack(Clock::time_point now) {
  std::vector<std::unique_ptr<Connection>> back;
  {
    std::lock_guard lock(mutex_);
    back.swap(givenBack_);
  }
  for (auto& connection : back) place(std::move(connection), now);
}

void ConnectionAcceptor::closeExpired(Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    it = it->until <= now ? waiting_.erase(it) : std::next(it);
  }
}

void ConnectionAcceptor::noteDropped(Clock::time_point now) {
  ++dropped_;
  if (now - lastDropNote_ < kNoteEvery) return;
  OLOG("⚠️ 同时打开的连接已达上限（共 {} 个，每个地址 {} 个），已关闭 {} 个连接", limits_.maxConnections,
       limits_.maxPerPeer, dropped_);
  dropped_ = 0;
  lastDropNote_ = now;
}

void ConnectionAcceptor::noteRefused(Clock::time_point now) {
  ++refused_;
  if (now - lastRefusedNote_ < kNoteEvery) return;
  OLOG("⚠️ 请求头超过上限（{} 字节或 {} 行），已拒绝 {} 个请求", limits_.stream.head.maxBytes,
       limits_.stream.head.maxFields, refused_);
  refused_ = 0;
  lastRefusedNote_ = now;
}

}  // namespace ombrix::serve
