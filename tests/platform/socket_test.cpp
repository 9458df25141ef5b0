// The socket calls a server with its own connection loop is built on, against real
// connections on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/listen_socket.h"
#include "platform/loopback_listener.h"
#include "platform/socket_io.h"
#include "platform/socket_poll.h"
#include "platform/support/loopback_client.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns a socket for the length of a test.
class Socket {
 public:
  explicit Socket(SocketHandle socket = -1) : socket_(socket) {}
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  ~Socket() {
    if (socket_ != -1) closeSocket(socket_);
  }

  [[nodiscard]] SocketHandle get() const { return socket_; }
  [[nodiscard]] SocketHandle release() { return std::exchange(socket_, -1); }

 private:
  SocketHandle socket_;
};

// A loopback listener made ready for an accept loop, as the server makes it.
struct Listener {
  Socket socket;
  int port = 0;
};

Listener listenReady() {
  auto listening = listenOnLoopback(16);
  if (!listening.ok()) {
    ADD_FAILURE() << listening.error().message();
    return Listener{Socket(), 0};
  }
  Listener listener{Socket(listening->socket), listening->port};
  if (auto error = prepareListener(listener.socket.get())) ADD_FAILURE() << error->message();
  return listener;
}

// The next connection, once it is there: the listener never blocks.
Socket acceptNext(const Listener& listener) {
  SocketPoll poll;
  for (auto until = Clock::now() + 30s; Clock::now() < until;) {
    Accepted accepted = acceptConnection(listener.socket.get());
    if (accepted.kind == Accepted::Kind::kConnection) return Socket(accepted.socket);
    if (accepted.kind != Accepted::Kind::kNone) break;
    (void)poll.wait({listener.socket.get()}, 100ms);
  }
  ADD_FAILURE() << "no connection was accepted";
  return Socket();
}

// A client and the server's end of its connection.
struct Connection {
  Socket client;
  Socket server;
};

Connection connect(const Listener& listener) {
  Socket client(test::connectToLoopback(listener.port));
  EXPECT_NE(client.get(), -1) << "cannot connect to port " << listener.port;
  Socket server = acceptNext(listener);
  return {std::move(client), std::move(server)};
}

bool sendAll(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = sendSome(socket, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What arrives until the peer's end (or an error); `last` is the final receive: 0 at the
// end, -1 on an error.
std::string receiveUntilEnd(SocketHandle socket, std::ptrdiff_t& last) {
  std::string out;
  char buf[4096];
  while ((last = receiveSome(socket, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(last));
  return out;
}

std::string receiveExactly(SocketHandle socket, std::size_t size) {
  std::string out;
  char buf[4096];
  while (out.size() < size) {
    auto n = receiveSome(socket, buf, std::min(sizeof buf, size - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(LoopbackSockets, AConnectionCarriesBytesBothWaysAndKnowsItsEnds) {
  Listener listener = listenReady();
  EXPECT_EQ(acceptConnection(listener.socket.get()).kind, Accepted::Kind::kNone) << "nobody waits yet";
  Connection c = connect(listener);

  std::string ip;
  int port = 0;
  ASSERT_TRUE(localAddress(c.client.get(), ip, port));
  const int clientPort = port;
  ASSERT_TRUE(peerAddress(c.server.get(), ip, port));
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, clientPort);
  ASSERT_TRUE(localAddress(c.server.get(), ip, port));
  EXPECT_EQ(port, listener.port);

  EXPECT_EQ(waitReadable(c.server.get(), 20ms), SocketWait::kTimeout) << "nothing was sent";
  ASSERT_TRUE(sendAll(c.client.get(), "GET / HTTP/1.1"));
  EXPECT_EQ(waitReadable(c.server.get(), 30s), SocketWait::kReady);
  EXPECT_EQ(receiveExactly(c.server.get(), 14), "GET / HTTP/1.1");
  EXPECT_EQ(waitWritable(c.server.get(), 30s), SocketWait::kReady);
  ASSERT_TRUE(sendAll(c.server.get(), "答复"));
  EXPECT_EQ(receiveExactly(c.client.get(), 6), "答复");
}

TEST(LoopbackSockets, AnAcceptedConnectionBlocksUntilBytesCome) {
  // The listener does not block; what it accepts must, like any plain socket.
  Listener listener = listenReady();
  Connection c = connect(listener);
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    (void)sendAll(c.client.get(), "late");
  });
  char buf[16];
  auto n = receiveSome(c.server.get(), buf, sizeof buf);
  late.join();
  ASSERT_GT(n, 0) << "the receive did not wait";
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "late");
}

TEST(LoopbackSockets, ThePeersEndAndAPeerThatHasGone) {
  Listener listener = listenReady();
  Connection c = connect(listener);
  closeSocket(c.client.release());
  EXPECT_EQ(waitReadable(c.server.get(), 30s), SocketWait::kReady) << "an end is something to read";
  char buf[16];
  EXPECT_EQ(receiveSome(c.server.get(), buf, sizeof buf), 0);

  // Writing to it fails, once the peer has said it is gone; the process lives on.
  std::ptrdiff_t sent = 1;
  for (auto until = Clock::now() + 30s; sent > 0 && Clock::now() < until; std::this_thread::sleep_for(5ms)) {
    sent = sendSome(c.server.get(), "x", 1);
  }
  EXPECT_EQ(sent, -1);
}

TEST(LoopbackSockets, ClosingAfterDrainingLetsThePeerReadTheWholeAnswer) {
  // A client sends a body the server refuses without reading it. Closing with that body
  // unread would reset the connection, and the client could lose the answer.
  Listener listener = listenReady();
  Connection c = connect(listener);
  const std::string body(1 << 20, 'b');
  bool sent = false;
  std::thread sender([&] { sent = sendAll(c.client.get(), body); });
  const std::string answer = "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\n";
  ASSERT_TRUE(sendAll(c.server.get(), answer));
  closeSocketAfterDraining(c.server.release(), 30s, body.size());
  sender.join();
  EXPECT_TRUE(sent);

  std::ptrdiff_t last = 0;
  EXPECT_EQ(receiveUntilEnd(c.client.get(), last), answer);
  EXPECT_EQ(last, 0) << "a clean end, not a reset";
}

TEST(SocketPoll, TellsWhichSocketsCanBeRead) {
  Listener listener = listenReady();
  Connection a = connect(listener);
  Connection b = connect(listener);
  SocketPoll poll;
  const std::vector<SocketHandle> servers = {a.server.get(), b.server.get()};
  EXPECT_TRUE(poll.wait(servers, 20ms).empty()) << "nothing was sent";

  ASSERT_TRUE(sendAll(b.client.get(), "b"));
  EXPECT_EQ(poll.wait(servers, 30s), std::vector<std::size_t>{1});
  EXPECT_EQ(receiveExactly(b.server.get(), 1), "b");

  closeSocket(a.client.release());
  EXPECT_EQ(poll.wait(servers, 30s), std::vector<std::size_t>{0}) << "an end is something to read";
}

TEST(SocketPoll, AWakeEndsTheWaitInProgressOrTheNextOne) {
  Listener listener = listenReady();
  Connection c = connect(listener);
  SocketPoll poll;

  poll.wake();
  auto start = Clock::now();
  EXPECT_TRUE(poll.wait({c.server.get()}, 60s).empty());
  EXPECT_LT(Clock::now() - start, 30s) << "a wake before the wait";

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    poll.wake();
  });
  start = Clock::now();
  EXPECT_TRUE(poll.wait({c.server.get()}, 60s).empty());
  EXPECT_LT(Clock::now() - start, 30s) << "a wake during the wait";
  waker.join();

  // However often it is called, a wake never blocks.
  for (int i = 0; i < 10000; ++i) poll.wake();
  EXPECT_TRUE(poll.wait({c.server.get()}, 60s).empty());
}

}  // namespace
}  // namespace ombrix::platform
