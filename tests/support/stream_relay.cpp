/*
 * Forwards GETs upstream through an httplib client, steered by two atomic switches that the test
 * sets and the request handler reads. Refusal is checked first, so a drop asked for stays pending
 * under it.
 */
#include "support/stream_relay.h"

namespace ombrix::test {

namespace {

// Headers with a length, then nothing: the connection closes mid-answer.
void dropConnection(httplib::Response& res) {
  res.set_content_provider(1000, "application/octet-stream",
                           [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace

StreamRelay::StreamRelay(std::string upstream) : upstream_(std::move(upstream)) {
  server_.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const bool playlist = req.path.ends_with(".m3u8");
    if (refusing_) {
      res.status = 404;
      return;
    }
    // `playlist` comes first so that other requests leave the flag set; exchange() lets just one
    // of several simultaneous playlist requests take it.
    if (playlist && dropNext_.exchange(false)) {
      ++dropped_;
      dropConnection(res);
      return;
    }
    // Counted before upstream is asked, so a request that ends in 502 counts too.
    if (playlist && dropped_ > 0) ++afterDrop_;
    httplib::Client client(upstream_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Result answer = client.Get(req.path);
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
  });
  server_.start();
}

StreamRelay::~StreamRelay() { server_.stop(); }

}  // namespace ombrix::test
