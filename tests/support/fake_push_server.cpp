/*
 * Runs a small WebSocket server over TLS with one accepting thread and one thread per connection.
 * Each connection thread does its own handshake, then loops: it writes queued frames, repeats
 * unacknowledged ones, checks for heartbeat silence and reads what the client sent. Calls from a
 * test do not touch a socket; they queue frames or set flags that the threads pick up on their
 * next round. One mutex guards the client list, outboxes and records, while plain counters and
 * flags are atomic. Destruction sets the stop flag, then joins the acceptor before the connection
 * threads.
 */
#include "support/fake_push_server.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "core/chat/push_frame.h"
#include "platform/listen_socket.h"
#include "platform/loopback_listener.h"
#include "platform/socket_io.h"

namespace ombrix::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpBinary = 2;
constexpr int kOpClose = 8;
constexpr int kOpPing = 9;
constexpr int kOpPong = 10;

std::string lower(std::string text) {
  // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes above
  // 0x7f would be as plain char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Sec-WebSocket-Accept for a client's key (RFC 6455 4.2.2).
std::string acceptKey(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // Base64 of the 20-byte digest takes 4 * 7 = 28 characters, and EVP_EncodeBlock adds a
  // terminating null, hence 29 bytes. The returned 28 leaves the null out.
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// A header's value in a request head, by its name in any case.
std::string headerValue(const std::string& head, const std::string& name) {
  // Searched in lower case but cut from the original, since the key's case matters. Lowering keeps
  // the length, so positions fit both strings.
  const std::string text = lower(head);
  // The leading line break ties the match to the start of a header line, so a name that only ends
  // in the wanted text does not match.
  const std::string wanted = "\r\n" + lower(name) + ":";
  const auto at = text.find(wanted);
  if (at == std::string::npos) return {};
  auto from = at + wanted.size();
  const auto end = head.find("\r\n", from);
  while (from < end && head[from] == ' ') ++from;
  return head.substr(from, end - from);
}

// A server's frame: final, unmasked.
std::string wsFrame(int opcode, const std::string& payload) {
  std::string out;
  out += static_cast<char>(0x80 | opcode);
  const std::size_t n = payload.size();
  // Lengths up to 125 fit in the second byte. 126 announces two length bytes and 127 eight, high
  // byte first: 300 is sent as 126, 0x01, 0x2c.
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  return out + payload;
}

// A client's frame off the front of `buffer`; false until one is whole. A frame the
// client did not mask breaks the protocol: `broken` is set.
bool takeClientFrame(std::string& buffer, int& opcode, std::string& payload, bool& broken) {
  // While a frame is incomplete the buffer is left as it is, so the caller can append more bytes
  // and try again.
  if (buffer.size() < 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
  opcode = b[0] & 0x0f;
  const bool masked = (b[1] & 0x80) != 0;
  std::uint64_t length = b[1] & 0x7f;
  std::size_t at = 2;
  if (length == 126) {
    if (buffer.size() < 4) return false;
    length = (std::uint64_t{b[2]} << 8) | b[3];
    at = 4;
  } else if (length == 127) {
    if (buffer.size() < 10) return false;
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
    at = 10;
  }
  if (!masked) {
    broken = true;
    return false;
  }
  // Four mask bytes stand between the header and the payload: a masked 5-byte message needs 2 + 4
  // + 5 = 11 bytes before it is taken.
  if (buffer.size() < at + 4 + length) return false;
  const unsigned char* mask = b + at;
  payload.assign(buffer, at + 4, length);
  // `mask` points into the buffer, so unmasking has to happen before the erase below.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  buffer.erase(0, at + 4 + length);
  return true;
}

// The channel's answer to a heartbeat: a frame of payload type "hb" (field 7).
std::string heartbeatAnswer() { return std::string("\x3a\x02hb", 4); }

}  // namespace

// Shared between its connection thread and the server's public calls. `drop` is atomic because the
// thread polls it without the lock; `handshake` does not change once the client is listed.
struct FakePushServer::Client {
  struct Outgoing {
    std::string frame;
    std::uint64_t logId = 0;
    bool needAck = false;
  };
  std::deque<Outgoing> outbox;  // under the server's mutex
  std::atomic<bool> drop{false};
  std::string handshake;  // set before it is listed
};

FakePushServer::FakePushServer(const TestCertificate& cert, Options options) : options_(options) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("push server: no TLS context");
  // Held as void so the header needs no OpenSSL include. The deleter also frees the context if a
  // later step of the constructor throws.
  ctx_ = std::shared_ptr<void>(ctx, [](void* p) { SSL_CTX_free(static_cast<SSL_CTX*>(p)); });
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.chainFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("push server: the certificate does not load");
  }
  auto listener = platform::listenOnLoopback(64);
  if (!listener) throw std::runtime_error(listener.error().message());
  listener_ = listener->socket;
  port_ = listener->port;
  if (auto e = platform::prepareListener(listener_)) throw std::runtime_error(e->message());
  // Started last, because the thread uses the TLS context and the listener at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FakePushServer::~FakePushServer() {
  stopping_ = true;
  // Once the acceptor has ended, no new connection thread can be added, so the list taken below is
  // complete.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Joined outside the lock: a connection thread that ends needs the mutex to take its client
    // off the list, and would otherwise wait forever.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  platform::closeSocket(listener_);
}

void FakePushServer::addTo(config::Config& config) const {
  config.network.connectTo.push_back({kHost, "443", "127.0.0.1", std::to_string(port_)});
}

void FakePushServer::send(const std::string& frame, std::uint64_t logId, bool needAck) {
  std::lock_guard lock(mutex_);
  // Only queues. The connection thread does the writing, so each TLS session is used by one
  // thread. With no client connected the frame goes nowhere; later clients do not get it.
  for (const auto& client : clients_) client->outbox.push_back({frame, logId, needAck});
}

void FakePushServer::dropClients() {
  std::lock_guard lock(mutex_);
  for (const auto& client : clients_) client->drop = true;
}

std::vector<std::uint64_t> FakePushServer::acks() const {
  std::lock_guard lock(mutex_);
  return acks_;
}

int FakePushServer::sends(std::uint64_t logId) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // Each transmission is an entry of its own, across clients and repeats: two clients that each
  // got the frame twice give 4.
  for (const auto& [id, count] : sends_) {
    if (id == logId) n += count;
  }
  return n;
}

std::vector<std::string> FakePushServer::connectedHandshakes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& client : clients_) out.push_back(client->handshake);
  return out;
}

int FakePushServer::connectedUncompressed() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& client) {
    return client->handshake.find("permessage-deflate") == std::string::npos;
  }));
}

std::string FakePushServer::lastTarget() const {
  std::lock_guard lock(mutex_);
  return lastTarget_;
}

void FakePushServer::acceptLoop() {
  while (!stopping_) {
    // The 50 ms limit lets the loop notice stopping_ even when nobody connects.
    if (platform::waitReadable(listener_, std::chrono::milliseconds(50)) != platform::SocketWait::kReady) continue;
    platform::Accepted accepted = platform::acceptConnection(listener_);
    if (accepted.kind != platform::Accepted::Kind::kConnection) continue;
    std::lock_guard lock(mutex_);
    // Threads of finished connections stay in the list until the destructor joins them.
    threads_.emplace_back([this, socket = accepted.socket] { serve(socket); });
  }
}

void FakePushServer::serve(std::intptr_t socket) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_.get()));
  // Cleans up on every return. It is declared before the other guards, so it runs last, when the
  // client is already off the list. SSL_set_fd leaves the socket to its owner, so it is closed
  // here separately.
  struct Closer {
    SSL* ssl;
    std::intptr_t socket;
    ~Closer() {
      SSL_shutdown(ssl);
      SSL_free(ssl);
      platform::closeSocket(socket);
    }
  } closer{ssl, socket};
  SSL_set_fd(ssl, static_cast<int>(socket));
  // A client that connects but sends nothing for five seconds is let go before the TLS handshake
  // begins.
  if (platform::waitReadable(socket, std::chrono::seconds(5)) != platform::SocketWait::kReady) return;
  if (SSL_accept(ssl) != 1) return;

  std::string buffer;
  // Reads what arrives within `wait`; false once the client closed or failed.
  auto readSome = [&](std::chrono::milliseconds wait) {
    // Bytes OpenSSL has already decrypted no longer make the socket readable, so they are asked
    // for first; otherwise they would wait for the next packet. A timeout returns true, since
    // silence is no failure.
    if (SSL_pending(ssl) == 0 && platform::waitReadable(socket, wait) != platform::SocketWait::kReady) return true;
    char chunk[16384];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) {
      const int error = SSL_get_error(ssl, n);
      // These two mean that no whole TLS record is there yet, so the connection goes on.
      return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  auto write = [&](const std::string& bytes) { return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0; };

  // The handshake.
  const auto handshakeUntil = Clock::now() + std::chrono::seconds(5);
  while (buffer.find("\r\n\r\n") == std::string::npos) {
    if (stopping_ || Clock::now() >= handshakeUntil || !readSome(std::chrono::milliseconds(50))) return;
  }
  // Keeps the last header's line break, which headerValue() needs to find the value's end. The
  // erase then drops the blank line too, and anything left is the start of the client's first
  // frame.
  const std::string head = buffer.substr(0, buffer.find("\r\n\r\n") + 2);
  buffer.erase(0, head.size() + 2);
  const std::string key = headerValue(head, "Sec-WebSocket-Key");
  // Checked before the 403 count, so a handshake refused here does not use up one of those. A
  // request without a key gets the same answer.
  if (refusing_ || key.empty()) {
    ++refusedCount_;
    const std::string body = R"({"status_code":4001,"message":"DEVICE_BLOCKED"})";
    (void)write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nhandshake-msg: DEVICE_BLOCKED\r\n"
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return;
  }
  // Each 403 takes one off the count: after forbid(2), two handshakes in a row are turned away and
  // the third goes through.
  if (forbidden_ > 0) {
    --forbidden_;
    ++forbade_;
    (void)write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (!write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " + acceptKey(key) + "\r\n\r\n")) {
    return;
  }
  auto client = std::make_shared<Client>();
  client->handshake = head;
  {
    std::lock_guard lock(mutex_);
    const auto lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const auto first = line.find(' ');
    // The text between the first and last space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    lastTarget_ = line.substr(first + 1, line.rfind(' ') - first - 1);
    clients_.push_back(client);
  }
  ++accepted_;
  // Raised after the client is listed, so a test that waits for connected() to rise can call
  // send() and reach this client.
  ++connected_;
  // Takes the mutex in its destructor, so no return from here on may happen while this thread
  // holds it.
  struct Leave {
    FakePushServer& server;
    std::shared_ptr<Client> client;
    ~Leave() {
      --server.connected_;
      std::lock_guard lock(server.mutex_);
      std::erase(server.clients_, client);
    }
  } leave{*this, client};

  struct Pending {
    std::string frame;
    Clock::time_point sentAt;
  };
  // Belongs to this connection alone: a client that reconnects is not sent its old frames again.
  // Keyed by logId, so a second frame with the same id takes the first one's place.
  std::map<std::uint64_t, Pending> unacked;
  auto noteSend = [&](std::uint64_t logId) {
    std::lock_guard lock(mutex_);
    sends_.push_back({logId, 1});
  };
  // Counts from the upgrade, so the client has the full timeout for its first heartbeat.
  Clock::time_point heardAt = Clock::now();
  while (!stopping_) {
    if (client->drop) return;  // dropped: no closing handshake, as a connection that breaks
    std::deque<Client::Outgoing> outgoing;
    {
      std::lock_guard lock(mutex_);
      // Empties the outbox under the lock and writes outside it, so a slow client does not block
      // send() or the other connections.
      outgoing.swap(client->outbox);
    }
    const Clock::time_point now = Clock::now();
    for (const Client::Outgoing& out : outgoing) {
      if (!write(wsFrame(kOpBinary, out.frame))) return;
      noteSend(out.logId);
      if (out.needAck) unacked[out.logId] = {out.frame, now};
    }
    for (auto& [logId, pending] : unacked) {
      // With the default 2000 ms, a frame acknowledged after 5 seconds goes out about three times:
      // at 0, 2 and 4 seconds.
      if (now - pending.sentAt < options_.resendAfter) continue;
      if (!write(wsFrame(kOpBinary, pending.frame))) return;
      noteSend(logId);
      pending.sentAt = now;
    }
    // Only heartbeats renew heardAt. Pings and acknowledgements do not keep a client connected.
    if (now - heardAt >= options_.heartbeatTimeout) {
      ++silenced_;
      (void)write(wsFrame(kOpClose, std::string("\x0f\xa0", 2) + "no heartbeat"));  // 4000
      return;
    }
    // This wait also paces the loop: queued frames, a drop or a stop are noticed within about 20
    // ms when the client is quiet.
    if (!readSome(std::chrono::milliseconds(20))) return;
    int opcode = 0;
    std::string payload;
    bool broken = false;
    // One read can bring several frames, so all whole ones are handled; a partial one stays in the
    // buffer for the next round.
    while (takeClientFrame(buffer, opcode, payload, broken)) {
      if (opcode == kOpClose) {
        (void)write(wsFrame(kOpClose, payload.substr(0, 2)));
        return;
      }
      if (opcode == kOpPing) {
        if (!write(wsFrame(kOpPong, payload))) return;
        continue;
      }
      if (opcode != kOpBinary) continue;  // text frames mean nothing to the channel
      auto frame = chat::decodePushFrame(payload);
      if (!frame) continue;
      if (frame->payloadType == "hb") {
        ++heartbeats_;
        heardAt = Clock::now();
        if (!write(wsFrame(kOpBinary, heartbeatAnswer()))) return;
      } else if (frame->payloadType == "ack") {
        std::lock_guard lock(mutex_);
        // Records every acknowledgement, also repeated or unknown ids, for which the erase below
        // does nothing. The erase is what ends the repeats.
        acks_.push_back(frame->logId);
        unacked.erase(frame->logId);
      }
    }
    // Tested after the loop because takeClientFrame() returns false both for an unfinished frame
    // and for an unmasked one; only the second ends the connection.
    if (broken) return;
  }
}

}  // namespace ombrix::test
