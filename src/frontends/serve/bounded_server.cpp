#include "frontends/serve/bounded_server.h"

#include "frontends/serve/connection_threads.h"
#include "platform/socket_io.h"

namespace ombrix::serve {

namespace {

// The connection the calling thread serves; handlers run on that thread.
thread_local bool* closeRequested = nullptr;

}  // namespace

BoundedServer::BoundedServer(Limits limits) : limits_(limits) {
  new_task_queue = [max = limits.maxConnections] { return new ConnectionThreads(max); };
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keepAlive).count());
}

bool BoundedServer::process_and_close_socket(socket_t socket) {
  ConnectionStream stream(socket, limits_.stream, [this] { return svr_sock_ == INVALID_SOCKET; });
  bool closeAfter = false;
  closeRequested = &closeAfter;
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.awaitRequest(limits_.keepAlive)) break;
    stream.beginRequest();
    bool peerCloses = false;
    ok = process_request(stream, left == 1, peerCloses,
                         [&](httplib::Request&) { stream.headersComplete(); });
    // A head that took too long ends the connection: the peer gets no second chance.
    if (!ok || peerCloses || closeAfter || stream.headTimedOut()) break;
  }
  closeRequested = nullptr;
  if (closeAfter) {
    // The request's body may still be on its way.
    platform::closeSocketAfterDraining(socket, limits_.drainWait, limits_.drainBytes);
  } else {
    platform::closeSocket(socket);
  }
  return ok;
}

void closeConnectionAfterAnswer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (closeRequested != nullptr) *closeRequested = true;
}

}  // namespace ombrix::serve
