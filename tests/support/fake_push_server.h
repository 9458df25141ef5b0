#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "support/test_certificate.h"

namespace ombrix::test {

// Douyin's live chat channel as a local WebSocket server over TLS (RFC 6455: the
// handshake, binary frames, the client's masking), reached under the channel's real
// host name through addTo(). It speaks as the channel does: it sends the frames it is
// given to every client, repeats a frame that asks for an acknowledgement until the
// client acknowledges its logId, and closes a client that sent no heartbeat for
// `heartbeatTimeout`. It can refuse its handshakes as the channel refuses a blocked
// device, and drop its clients.
class FakePushServer {
 public:
  struct Options {
    std::chrono::milliseconds heartbeatTimeout{25000};
    std::chrono::milliseconds resendAfter{2000};  // an unacknowledged frame is sent again
  };

  // The channel's host and the path its page opens.
  static constexpr const char* kHost = "webcast100-ws-web-lq.douyin.com";
  static constexpr const char* kPath = "/webcast/im/push/v2/";

  FakePushServer(const TestCertificate& cert, Options options);
  ~FakePushServer();
  FakePushServer(const FakePushServer&) = delete;
  FakePushServer& operator=(const FakePushServer&) = delete;

  // `config` with the channel's host sent here (its certificate is the fake Douyin's).
  void addTo(config::Config& config) const;

  // Sends a frame (built by the caller) to every client connected now; one with
  // `needAck` is sent again until acknowledged.
  void send(const std::string& frame, std::uint64_t logId = 0, bool needAck = false);
  // Drops every client (a channel that goes away); the page opens it again.
  void dropClients();
  // Answers the next handshakes 200 DEVICE_BLOCKED instead of upgrading.
  void refuse(bool refusing) { refusing_ = refusing; }
  // Answers the next `count` handshakes 403, as the channel answers an address whose
  // signature no longer holds.
  void forbid(int count) { forbidden_ = count; }

  [[nodiscard]] int port() const { return port_; }
  // Handshakes upgraded so far, clients connected now, heartbeats received, clients
  // closed for their silence, logIds acknowledged, handshakes refused.
  [[nodiscard]] int accepted() const { return accepted_; }
  [[nodiscard]] int connected() const { return connected_; }
  [[nodiscard]] int heartbeats() const { return heartbeats_; }
  [[nodiscard]] int silenced() const { return silenced_; }
  [[nodiscard]] int refused() const { return refusedCount_; }
  [[nodiscard]] std::vector<std::uint64_t> acks() const;
  // How often the frame of `logId` was sent.
  [[nodiscard]] int sends(std::uint64_t logId) const;
  // The request target of the last upgraded handshake (path and query).
  [[nodiscard]] std::string lastTarget() const;
  // The handshake heads (request line and headers) of the clients connected now.
  [[nodiscard]] std::vector<std::string> connectedHandshakes() const;
  // Clients connected now that offered no compression: the program's own client
  // (Chromium's offers permessage-deflate), not a page's.
  [[nodiscard]] int connectedUncompressed() const;
  // Handshakes answered 403 so far.
  [[nodiscard]] int forbade() const { return forbade_; }

 private:
  struct Client;
  void acceptLoop();
  void serve(std::intptr_t socket);

  Options options_;
  std::shared_ptr<void> ctx_;  // SSL_CTX
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> refusing_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> connected_{0};
  std::atomic<int> heartbeats_{0};
  std::atomic<int> silenced_{0};
  std::atomic<int> refusedCount_{0};
  std::atomic<int> forbidden_{0};
  std::atomic<int> forbade_{0};

  mutable std::mutex mutex_;  // guards what follows
  std::vector<std::shared_ptr<Client>> clients_;
  std::vector<std::uint64_t> acks_;
  std::vector<std::pair<std::uint64_t, int>> sends_;
  std::string lastTarget_;
  std::vector<std::thread> threads_;

  std::thread acceptor_;  // last
};

}  // namespace ombrix::test
