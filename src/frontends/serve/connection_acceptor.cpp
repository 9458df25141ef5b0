#include "frontends/serve/connection_acceptor.h"

#include <algorithm>

#include "core/log/logger.h"
#include "platform/listen_socket.h"
#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

using namespace std::chrono_literals;

// Connections taken from the listening socket in one go, so that a flood of new ones
// does not keep the waiting ones from being looked at. Fewer than the connections
// allowed, so that a connection whose request is on its way is looked at at least once
// before a flood behind it can push it out.
constexpr int kAcceptBatch = 64;
// How long accepting pauses when descriptors ran out (the queued connections wait).
constexpr auto kOutOfDescriptorsPause = 100ms;
// At most one log line this often about connections closed for want of room.
constexpr auto kDropNoteEvery = 10s;
// The longest single wait, so that a stop that lost its wake-up is still noticed.
constexpr auto kLongestWait = 1s;

}  // namespace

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
  std::vector<std::list<Waiting>::iterator> positions;
  while (ok && !stopping_()) {
    Clock::time_point now = Clock::now();
    takeGivenBack(now);
    closeExpired(now);

    const bool accepting = now >= pausedUntil_;
    sockets.clear();
    positions.clear();
    if (accepting) sockets.push_back(listener_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      sockets.push_back(it->connection->socket());
      positions.push_back(it);
    }
    Clock::time_point wakeAt = now + kLongestWait;
    if (!waiting_.empty()) wakeAt = std::min(wakeAt, waiting_.front().until);
    if (!accepting) wakeAt = std::min(wakeAt, pausedUntil_);
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now) + 1ms;

    bool listenerReady = false;
    for (std::size_t i : poll_.wait(sockets, timeout)) {
      if (accepting && i == 0) {
        listenerReady = true;
        continue;
      }
      auto it = positions[accepting ? i - 1 : i];
      std::unique_ptr<Connection> connection = std::move(it->connection);
      waiting_.erase(it);
      ready(std::move(connection));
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
  if (open_ >= limits_.maxConnections) {
    noteDropped(now);
    // A connection that has sent nothing yields its place to a newer one, so that a
    // crowd of silent connections cannot keep a real request out; one whose request has
    // come meanwhile is served instead.
    while (!waiting_.empty() &&
           platform::waitReadable(waiting_.front().connection->socket(), 0ms) == platform::SocketWait::kReady) {
      std::unique_ptr<Connection> ready = std::move(waiting_.front().connection);
      waiting_.pop_front();
      (*ready_)(std::move(ready));
    }
    if (waiting_.empty()) {
      // Every open connection is being served: this one gets no room.
      platform::closeSocket(socket);
      return;
    }
    waiting_.pop_front();
  }
  std::unique_ptr<Connection> connection;
  try {
    connection = std::make_unique<Connection>(socket, limits_.stream, stopping_, open_);
  } catch (...) {
    platform::closeSocket(socket);
    throw;
  }
  waiting_.push_back({std::move(connection), now + limits_.idle});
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
  for (auto& connection : back) waiting_.push_back({std::move(connection), now + limits_.idle});
}

void ConnectionAcceptor::closeExpired(Clock::time_point now) {
  // All wait the same time, so the list is in the order of their ends.
  while (!waiting_.empty() && waiting_.front().until <= now) waiting_.pop_front();
}

void ConnectionAcceptor::noteDropped(Clock::time_point now) {
  ++dropped_;
  if (now - lastDropNote_ < kDropNoteEvery) return;
  OLOG("⚠️ 同时打开的连接已达上限 {}，已关闭 {} 个连接", limits_.maxConnections, dropped_);
  dropped_ = 0;
  lastDropNote_ = now;
}

}  // namespace ombrix::serve
