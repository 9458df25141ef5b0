#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "support/douyin_gate.h"
#include "support/live_room_page.h"
#include "support/local_server.h"
#include "support/reflow_page.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace ombrix::test {

// Douyin's web servers as one local HTTPS server: a certificate from a test authority
// valid for Douyin's host names, requests routed by Host header and path. The program
// reaches it under the real names through config(): connect-to entries for every host
// and the test authority as ca_file. Routes may be added and replaced at any time, also
// while the server runs (a room going live, a link starting to redirect).
class FakeDouyin {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // The hosts served (and covered by the certificate, besides *.douyin.com).
  static const std::vector<std::string>& hosts();

  FakeDouyin();  // listening at once
  ~FakeDouyin();
  FakeDouyin(const FakeDouyin&) = delete;
  FakeDouyin& operator=(const FakeDouyin&) = delete;

  // Answers GET and POST of host + path (without the query) with `handler`.
  void route(const std::string& host, const std::string& path, Handler handler);
  // A fixed page.
  void page(const std::string& host, const std::string& path, std::string html,
            std::string contentType = "text/html; charset=utf-8");
  // A page from tests/fixtures/douyin/<name>.
  void fixture(const std::string& host, const std::string& path, const std::string& name);
  // A response whose headers arrive but whose body never completes, so the page that
  // uses it never finishes loading.
  void stall(const std::string& host, const std::string& path, std::string contentType);

  // The live-room page of `roomId` at https://live.douyin.com/<roomId>, drawn from
  // `options` (its roomId is set to `roomId`). Call it again to switch the room while a
  // test runs: status 2 is live, 4 has ended; the HLS addresses say what ffmpeg records.
  void liveRoom(const std::string& roomId, LiveRoomPageOptions options);

  // The same room, but its state block is written into the page by a script after the
  // load: a plain HTTP fetch sees no room state, only a browser does (as with a
  // challenge page or a page drawn on the client).
  void scriptedLiveRoom(const std::string& roomId, LiveRoomPageOptions options);

  // A reflow page (a share link's landing page) at https://webcast.amemv.com<path>.
  void reflowRoom(const std::string& path, const ReflowPageOptions& options);

  // A user page at https://www.douyin.com<path> whose name, the profile's 抖音号 line and,
  // when `roomId` is set, live room link are drawn by script after the load, as the real
  // site does.
  void userPage(const std::string& path, const std::string& nickname, const std::string& roomId);

  // A user's share page at https://www.iesdouyin.com/share/user/<secUid>, naming their
  // 抖音号 in its data as the real one does (a user's own live room is
  // https://live.douyin.com/<抖音号>; serve it with liveRoom and its ownerSecUid).
  void sharePage(const std::string& secUid, const std::string& uniqueId, const std::string& nickname);

  // The limits the real site sets its readers (a ban above a rate, the cookie
  // challenge), and the times of every request.
  [[nodiscard]] DouyinGate& gate() { return gate_; }
  [[nodiscard]] const DouyinGate& gate() const { return gate_; }

  // Hears every request and the answer it got (also a refusal or a 404), on the server's
  // thread before the answer is sent: for a bench that weighs what a program downloads.
  using AnswerHook = std::function<void(const std::string& host, const httplib::Request&, const httplib::Response&)>;
  void onAnswer(AnswerHook hook);

  // How often host + path was requested.
  [[nodiscard]] int hits(const std::string& host, const std::string& path) const;

  // The defaults with every host's port 443 sent here and the test authority trusted.
  [[nodiscard]] config::Config config() const;
  // config() as the process-wide configuration.
  void install() const;

  [[nodiscard]] static std::string url(const std::string& host, const std::string& path) {
    return "https://" + host + path;
  }
  [[nodiscard]] int port() const { return server_.port(); }
  [[nodiscard]] const TestCertificate& certificate() const { return cert_; }

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);

  TempDir certDir_;
  TestCertificate cert_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::pair<std::string, std::string>, int> hits_;
  AnswerHook answerHook_;
  DouyinGate gate_;
  LocalServer server_;  // last: stops (and joins its threads) before the routes go
};

// The text of tests/fixtures/douyin/<name>.
[[nodiscard]] std::string douyinFixture(const std::string& name);

}  // namespace ombrix::test
