#include "support/resetting_peer.h"

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "platform/listen_socket.h"
#include "platform/loopback_listener.h"

namespace ombrix::test {

namespace {

using namespace std::chrono_literals;

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Waits for the client's next bytes and reads some of them; false when none came.
bool readSome(platform::SocketHandle connection) {
  if (platform::waitReadable(connection, 10s) != platform::SocketWait::kReady) return false;
  char buffer[64];
  return platform::receiveSome(connection, buffer, sizeof buffer) > 0;
}

// TLS set up over `connection` with the test certificate and one read of the request;
// the session is dropped without its close notice, so only the reset ends it.
void handshakeAndRead(platform::SocketHandle connection, const TestCertificate& cert) {
  std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_use_certificate_chain_file(context.get(), cert.chainFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
  if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(connection)) != 1) return;
  if (SSL_accept(ssl.get()) != 1) return;
  char buffer[256];
  (void)SSL_read(ssl.get(), buffer, sizeof buffer);
}

}  // namespace

ResettingPeer::ResettingPeer(When when, const TestCertificate& cert) : when_(when), cert_(cert) {
  if (when_ == When::kAfterTlsHandshake && cert_.chainFile.empty()) {
    throw std::invalid_argument("a TLS set-up needs the test certificate");
  }
  auto listener = platform::listenOnLoopback(16);
  if (!listener) throw std::runtime_error(listener.error().message());
  listener_ = listener->socket;
  port_ = listener->port;
  thread_ = std::thread([this] { serve(); });
}

ResettingPeer::~ResettingPeer() {
  stopping_ = true;
  thread_.join();
  platform::closeSocket(listener_);
}

std::string ResettingPeer::url() const {
  return std::string(when_ == When::kAfterRequest ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void ResettingPeer::serve() {
  while (!stopping_) {
    if (platform::waitReadable(listener_, 50ms) != platform::SocketWait::kReady) continue;
    const platform::Accepted accepted = platform::acceptConnection(listener_);
    if (accepted.kind != platform::Accepted::Kind::kConnection) continue;
    cutOff(accepted.socket);
  }
}

void ResettingPeer::cutOff(platform::SocketHandle connection) {
  switch (when_) {
    case When::kDuringTlsHandshake:
    case When::kAfterRequest:
      (void)readSome(connection);
      break;
    case When::kAfterTlsHandshake:
      handshakeAndRead(connection, cert_);
      break;
  }
  ++resets_;  // before the reset, which the client may see at once
  platform::resetConnection(connection);
}

}  // namespace ombrix::test
