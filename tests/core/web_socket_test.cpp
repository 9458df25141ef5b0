// The WebSocket client: its frames on a table, and whole connections to a scripted
// server on loopback that pings, fragments, closes or refuses the upgrade.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "core/http/web_socket.h"
#include "core/http/web_socket_frame.h"
#include "platform/listen_socket.h"
#include "platform/loopback_listener.h"

namespace ombrix::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = FrameRead::State;

// A server's frame: unmasked.
std::string serverFrame(unsigned char first, const std::string& payload) {
  // The first byte holds FIN in its top bit and the opcode in its low four: 0x82 is a whole binary
  // message, 0x02 the same opcode with more fragments to follow.
  std::string out(1, static_cast<char>(first));
  // A length up to 125 is the second byte itself, with the mask bit above it left clear.
  if (payload.size() < 126) {
    out += static_cast<char>(payload.size());
  } else {
    // 126 in the length byte announces a 16-bit length, high byte first: 300 goes out as 126,
    // 0x01, 0x2c. The 64-bit form is not built here, so a payload has to stay below 65536 bytes.
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xff);
  }
  return out + payload;
}

TEST(WebSocketFrame, ServerFramesReadOrRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    State state;
    std::string payload;
    // Defaults for the commonest row, a whole binary message; like `payload`, they are compared
    // only where the state is kFrame.
    WebSocketOpcode opcode = WebSocketOpcode::kBinary;
    bool fin = true;
  };
  const std::string big(300, 'x');
  // A length byte of 127 announces eight length bytes, here 0x07d0 = 2000. No payload follows, so
  // the refusal has to come from the header alone rather than from waiting for more bytes.
  const std::string seven = std::string("\x82\x7f", 2) + std::string(6, '\0') + std::string("\x07\xd0", 2);
  // kIncomplete rows could still become frames with more bytes; kBroken rows could not. 0xc2 sets
  // a reserved bit, 0x83 uses an unassigned opcode, and a ping over 125 bytes or a close without
  // FIN breaks the rules for control frames. In the masked row 0x60 0x60 under the key bytes 0x01
  // 0x02 reads as 0x61 0x62.
  const std::vector<Case> cases = {
      {"binary", serverFrame(0x82, "ab"), State::kFrame, "ab"},
      {"text", serverFrame(0x81, "hi"), State::kFrame, "hi", WebSocketOpcode::kText},
      {"16-bit length", serverFrame(0x82, big), State::kFrame, big},
      {"first fragment", serverFrame(0x02, "ab"), State::kFrame, "ab", WebSocketOpcode::kBinary, false},
      {"ping", serverFrame(0x89, "p"), State::kFrame, "p", WebSocketOpcode::kPing},
      {"masked all the same", std::string("\x82\x82\x01\x02\x03\x04", 6) + "\x60\x60", State::kFrame,
       std::string("\x61\x62", 2)},
      {"one byte", std::string("\x82", 1), State::kIncomplete, ""},
      {"payload short", serverFrame(0x82, "abc").substr(0, 4), State::kIncomplete, ""},
      {"16-bit length short", std::string("\x82\x7e\x01", 3), State::kIncomplete, ""},
      {"reserved bits", serverFrame(0xc2, "ab"), State::kBroken, ""},
      {"unknown opcode", serverFrame(0x83, "ab"), State::kBroken, ""},
      {"long ping", serverFrame(0x89, big), State::kBroken, ""},
      {"fragmented close", serverFrame(0x08, "ab"), State::kBroken, ""},
      {"beyond the limit (64-bit length)", seven, State::kBroken, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit lies between the 300 bytes of `big`, which must pass as binary, and the 2000 that
    // the 64-bit row announces.
    const FrameRead read = readServerFrame(c.bytes, 1024);
    ASSERT_EQ(read.state, c.state) << read.why;
    if (c.state != State::kFrame) continue;
    EXPECT_EQ(read.frame.payload, c.payload);
    EXPECT_EQ(read.frame.opcode, c.opcode);
    EXPECT_EQ(read.frame.fin, c.fin);
    // `used` counts header and payload together; framesFrom below erases that many bytes to reach
    // the next frame.
    EXPECT_EQ(read.used, c.bytes.size());
  }
}

TEST(WebSocketFrame, AClientFrameIsMaskedAndReadsBack) {
  // 125 and 126 lie on either side of the switch to a 16-bit length, and 70000 no longer fits 16
  // bits, so it takes the 64-bit form.
  for (std::size_t size : {0u, 5u, 125u, 126u, 70000u}) {
    SCOPED_TRACE(size);
    const std::string payload(size, 'q');
    const std::string bytes = encodeClientFrame(WebSocketOpcode::kBinary, payload, {0x11, 0x22, 0x33, 0x44});
    EXPECT_NE(static_cast<unsigned char>(bytes[1]) & 0x80, 0);  // masked
    // No byte of the mask is zero, so every payload byte changes. The empty payload is left out
    // because an empty string is found in any string.
    if (size > 0) EXPECT_EQ(bytes.find(payload), std::string::npos);
    // The reader accepts masked frames too, which lets it serve as the decoder for the client's
    // side, here and in framesFrom.
    const FrameRead read = readServerFrame(bytes, 1 << 20);
    ASSERT_EQ(read.state, State::kFrame) << read.why;
    EXPECT_EQ(read.frame.payload, payload);
    EXPECT_EQ(read.used, bytes.size());
  }
}

TEST(WebSocketFrame, TheAcceptKeyOfTheStandardsExample) {
  EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// One connection on loopback at a time, answered by `script` with the client's
// handshake head and the connection.
class ScriptedServer {
 public:
  using Script = std::function<void(const std::string& head, platform::SocketHandle)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    auto listener = platform::listenOnLoopback(4);
    if (!listener) throw std::runtime_error(listener.error().message());
    listener_ = listener->socket;
    port_ = listener->port;
    // Started last, because serve() uses the listener at once; a throw above leaves no thread to
    // join.
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    // The order matters: the flag ends the loop in serve(), the join waits for a script still
    // running, and only then is the listener closed, as the thread may be waiting on it until
    // then.
    stopping_ = true;
    thread_.join();
    platform::closeSocket(listener_);
  }
  [[nodiscard]] std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/chat?room=1"; }

  // What the client sent after its handshake, read until it closes or `bound` passes.
  static std::vector<WebSocketFrame> framesFrom(platform::SocketHandle s, std::string& buffer, std::size_t count) {
    std::vector<WebSocketFrame> frames;
    const auto until = Clock::now() + 10s;
    // May return fewer than `count` frames, after ten seconds, a broken frame or a closed
    // connection, so callers check the size.
    while (frames.size() < count && Clock::now() < until) {
      // The buffer is tried before the socket, since one receive can bring several frames; what is
      // left over stays in `buffer` for the next call.
      const FrameRead read = readServerFrame(buffer, 1 << 20);
      if (read.state == State::kFrame) {
        frames.push_back(read.frame);
        buffer.erase(0, read.used);
        continue;
      }
      if (read.state == State::kBroken) break;
      // Short waits bring the loop back to its deadline when the client stays silent.
      if (platform::waitReadable(s, 100ms) != platform::SocketWait::kReady) continue;
      char chunk[4096];
      const auto n = platform::receiveSome(s, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return frames;
  }

  static void sendText(platform::SocketHandle s, const std::string& bytes) {
    (void)platform::sendSome(s, bytes.data(), bytes.size());
  }

  static std::string upgrade(const std::string& head) {
    const auto at = head.find("Sec-WebSocket-Key: ");
    // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the end of its
    // line. The search is for this exact spelling of the header name.
    const std::string key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           webSocketAccept(key) + "\r\n\r\n";
  }

  std::string buffer;  // the server thread's: what followed the handshake

 private:
  void serve() {
    while (!stopping_) {
      // The wait is bounded so that `stopping_` is noticed within about 50 ms when nobody
      // connects.
      if (platform::waitReadable(listener_, 50ms) != platform::SocketWait::kReady) continue;
      const platform::Accepted accepted = platform::acceptConnection(listener_);
      if (accepted.kind != platform::Accepted::Kind::kConnection) continue;
      std::string head;
      // The head may arrive in pieces, so reading goes on to the blank line that ends it, with up
      // to five seconds for each piece.
      while (head.find("\r\n\r\n") == std::string::npos &&
             platform::waitReadable(accepted.socket, 5s) == platform::SocketWait::kReady) {
        char chunk[4096];
        const auto n = platform::receiveSome(accepted.socket, chunk, sizeof chunk);
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
      }
      const auto end = head.find("\r\n\r\n");
      // Bytes read past the blank line are already frames; dropping them would lose the client's
      // first ones. Assigning also clears what an earlier connection left.
      buffer = end == std::string::npos ? std::string() : head.substr(end + 4);
      // Runs on the server's thread, and the connection is closed as soon as it returns, so a
      // script stays until it has read all it wants. A head cut short is handed over as it came.
      script_(head.substr(0, end == std::string::npos ? head.size() : end + 4), accepted.socket);
      platform::closeSocket(accepted.socket);
    }
  }

  Script script_;
  platform::SocketHandle listener_ = -1;
  int port_ = 0;
  // Set by the test's thread in the destructor and read by the server's.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class WebSocketClient : public ::testing::Test {
 protected:
  // Each test starts with a default Config as the current one, not with what an earlier test may
  // have set.
  WebSocketClient() { config::setCurrent(config::Config{}); }

  WebSocketRequest request(const std::string& url) {
    WebSocketRequest r;
    r.url = url;
    r.headers = {{"Origin", "https://live.example"}, {"Cookie", "ttwid=abc"}};
    r.openLimit = 10s;
    r.route.direct = true;
    return r;
  }
};

// Pings are answered, fragments joined, and a close is echoed and ends the connection.
TEST_F(WebSocketClient, ReadsMessagesAnswersPingsAndClosesWithThePeer) {
  std::string head;
  std::vector<WebSocketFrame> fromClient;
  // `head` and `fromClient` are written on the server's thread; the test reads them only after it
  // has seen `done` turn true, which the script sets last.
  std::atomic<bool> done{false};
  ScriptedServer server([&](const std::string& h, platform::SocketHandle s) {
    head = h;
    ScriptedServer::sendText(s, ScriptedServer::upgrade(h));
    // Sent together, so the client may have to split several frames out of one read. 0x01 opens a
    // text message without FIN and 0x80 is its last continuation: "hel" and "lo" make "hello".
    ScriptedServer::sendText(s, serverFrame(0x89, "p1") + serverFrame(0x01, "hel") + serverFrame(0x80, "lo") +
                                    serverFrame(0x82, std::string("\x01\x02", 2)));
    std::string& buffer = server.buffer;
    fromClient = ScriptedServer::framesFrom(s, buffer, 2);  // the pong, and the client's message
    // A close frame's payload starts with its status code, high byte first: 0x03 0xe8 is 1000, a
    // normal closure.
    ScriptedServer::sendText(s, serverFrame(0x88, std::string("\x03\xe8", 2)));
    auto closing = ScriptedServer::framesFrom(s, buffer, 1);
    fromClient.insert(fromClient.end(), closing.begin(), closing.end());
    done = true;
  });
  WebSocketOpen open = openWebSocket(request(server.url()));
  ASSERT_TRUE(open.socket) << open.why;
  WebSocket& ws = *open.socket;
  // The ping ahead of the text is not handed out as a message; its pong has to leave before the
  // "ack" below, as the order in `fromClient` shows.
  auto first = ws.receive(Clock::now() + 10s);
  ASSERT_EQ(first.kind, WebSocket::Received::Kind::kMessage) << first.why;
  EXPECT_EQ(first.data, "hello");
  // Text or binary is decided by the first fragment, as the continuation's opcode names neither.
  EXPECT_FALSE(first.binary);
  auto second = ws.receive(Clock::now() + 10s);
  ASSERT_EQ(second.kind, WebSocket::Received::Kind::kMessage) << second.why;
  EXPECT_EQ(second.data, std::string("\x01\x02", 2));
  EXPECT_TRUE(second.binary);
  // send() returns an error when it fails, so an empty result means success.
  ASSERT_FALSE(ws.send("ack"));
  auto closed = ws.receive(Clock::now() + 10s);
  EXPECT_EQ(closed.kind, WebSocket::Received::Kind::kClosed);
  EXPECT_NE(closed.why.find("1000"), std::string::npos) << closed.why;
  EXPECT_TRUE(ws.send("late").has_value());  // nothing goes out on a closed connection
  open.socket.reset();
  while (!done) std::this_thread::sleep_for(10ms);

  // rfind from position 0 matches only at the start, so this tests the request line, query
  // included.
  EXPECT_EQ(head.rfind("GET /chat?room=1 HTTP/1.1\r\n", 0), 0u) << head;
  // The leading line break ties each name to the start of a header line; Host is left open at its
  // end because the port differs from run to run.
  for (const char* line : {"\r\nHost: 127.0.0.1:", "\r\nUpgrade: websocket\r\n", "\r\nSec-WebSocket-Version: 13\r\n",
                           "\r\nOrigin: https://live.example\r\n", "\r\nCookie: ttwid=abc\r\n"}) {
    EXPECT_NE(head.find(line), std::string::npos) << line << " in " << head;
  }
  ASSERT_EQ(fromClient.size(), 3u);
  EXPECT_EQ(fromClient[0].opcode, WebSocketOpcode::kPong);
  EXPECT_EQ(fromClient[0].payload, "p1");
  EXPECT_EQ(fromClient[1].opcode, WebSocketOpcode::kBinary);
  EXPECT_EQ(fromClient[1].payload, "ack");
  EXPECT_EQ(fromClient[2].opcode, WebSocketOpcode::kClose);
}

// An answer that does not switch protocols is given back with its status and body; one
// that switches with a wrong key is no connection either.
TEST_F(WebSocketClient, AnAnswerThatIsNoUpgradeIsGivenBack) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    const char* inAnswer;
  };
  const std::string body = R"({"message":"DEVICE_BLOCKED"})";
  // The last row is a well-formed upgrade whose accept value belongs to the key in the standard's
  // example, so only a comparison with the key actually sent can refuse it.
  const std::vector<Case> cases = {
      {"blocked", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, 200,
       "DEVICE_BLOCKED"},
      {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 403, "403 Forbidden"},
      {"wrong key",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
       101, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row; its destructor joins the thread at the end of the pass, so the
    // script's reference to `c` stays valid.
    ScriptedServer server([&](const std::string&, platform::SocketHandle s) { ScriptedServer::sendText(s, c.answer); });
    const WebSocketOpen open = openWebSocket(request(server.url()));
    EXPECT_FALSE(open.socket);
    // The status is reported even where the upgrade is refused, as with the 101 of the wrong key.
    EXPECT_EQ(open.status, c.status);
    EXPECT_NE(open.answer.find(c.inAnswer), std::string::npos) << open.answer;
    EXPECT_FALSE(open.why.empty());
  }
}

TEST_F(WebSocketClient, BadAddressesAndHeadersAreRefusedBeforeConnecting) {
  WebSocketRequest r = request("https://127.0.0.1:1/not-a-socket");
  // The exact reason matters: a failed connection would also leave `why` filled, but with other
  // words.
  EXPECT_EQ(openWebSocket(r).why, "not a WebSocket address");
  r = request("ws://127.0.0.1:1/");
  // A line break in a value would end the Cookie line and start a header of its own. The reason
  // names the header but does not repeat its value.
  r.headers = {{"Cookie", "a=b\r\nX-Smuggled: 1"}};
  EXPECT_EQ(openWebSocket(r).why, "invalid header: Cookie");
}

}  // namespace
}  // namespace ombrix::http
