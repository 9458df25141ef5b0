#include "frontends/serve/bounded_server.h"

#include <exception>

#include "core/log/logger.h"
#include "frontends/serve/connection_threads.h"
#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

// The connection the calling thread serves; handlers run on that thread.
thread_local bool* closeRequested = nullptr;
thread_local ConnectionStream* servedStream = nullptr;

}  // namespace

BoundedServer::BoundedServer(Limits limits) : limits_(limits) {
  // What the answers' Keep-Alive header tells the peer.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keepAlive).count());
}

bool BoundedServer::serve() {
  socket_t listener = svr_sock_;
  if (listener == INVALID_SOCKET) return false;
  bool ok = false;
  {
    auto stopping = [this] { return stopping_.load(); };
    ConnectionAcceptor acceptor(listener,
                                {limits_.maxConnections, limits_.maxPerPeer, limits_.keepAlive, limits_.headWait,
                                 limits_.drainWait, limits_.drainBytes, limits_.stream},
                                poll_, stopping);
    ConnectionThreads workers(limits_.maxWorkers, [this, &acceptor](std::unique_ptr<Connection> connection) {
      serveRequests(std::move(connection), acceptor);
    });
    ok = acceptor.run([&workers](std::unique_ptr<Connection> connection) { workers.enqueue(std::move(connection)); });
    // The workers notice the stop within a wait slice of their streams; what they give
    // back now is closed.
    workers.shutdown();
  }
  socket_t closing = svr_sock_.exchange(INVALID_SOCKET);
  if (closing != INVALID_SOCKET) platform::closeSocket(closing);
  return ok;
}

void BoundedServer::stop() {
  stopping_ = true;
  poll_.wake();
}

void BoundedServer::serveRequests(std::unique_ptr<Connection> connection, ConnectionAcceptor& acceptor) {
  struct ServedHere {
    ServedHere(bool& close, ConnectionStream& stream) {
      closeRequested = &close;
      servedStream = &stream;
    }
    ~ServedHere() {
      closeRequested = nullptr;
      servedStream = nullptr;
    }
  };
  try {
    ConnectionStream& stream = connection->stream();
    bool closeAfter = false;
    bool keep = false;
    {
      ServedHere here(closeAfter, stream);
      // The acceptor hands on a connection with a whole head buffered.
      for (;;) {
        const bool last = connection->requestsServed + 1 >= keep_alive_max_count_;
        bool peerCloses = false;
        bool ok = process_request(stream, last, peerCloses,
                                  [&stream](httplib::Request& req) { stream.restoreRangeFields(req); });
        stream.setWriteDeadline(std::nullopt);
        ++connection->requestsServed;
        if (!ok || last || peerCloses || closeAfter || stopping_) break;
        // A request sent along with the last one is served at once; otherwise the
        // connection waits for the rest of its next one off this thread.
        if (stream.nextHead() == ConnectionStream::Head::kComplete) continue;
        keep = true;
        break;
      }
    }
    if (keep) {
      acceptor.giveBack(std::move(connection));
      return;
    }
    // The request's body may still be on its way.
    if (closeAfter) connection->drainOnClose(limits_.drainWait, limits_.drainBytes);
  } catch (const std::exception& e) {
    OLOG("❌ HTTP连接处理出错: {}", e.what());
  } catch (...) {
    OLOG("❌ HTTP连接处理出错");
  }
}

void closeConnectionAfterAnswer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (closeRequested != nullptr) *closeRequested = true;
}

AnswerWriteDeadline::AnswerWriteDeadline(std::chrono::milliseconds limit) {
  if (servedStream != nullptr) servedStream->setWriteDeadline(std::chrono::steady_clock::now() + limit);
}

AnswerWriteDeadline::~AnswerWriteDeadline() {
  if (servedStream != nullptr) servedStream->setWriteDeadline(std::nullopt);
}

}  // namespace ombrix::serve
