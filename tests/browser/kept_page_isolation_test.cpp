// A kept probe page carries nothing of one read into the next: no service worker that
// answers its navigations, no site storage. Through the real Chromium, against the
// fake Douyin (HTTPS under the real names, which Chromium allows service workers on).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/browser/shared_browser.h"
#include "support/fake_douyin.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

// Installs at once and takes over every page of the site; then answers every navigation
// with a page of its own, without asking the server.
constexpr const char* kCapturingWorker =
    "self.addEventListener('install', function (e) { self.skipWaiting(); });"
    "self.addEventListener('activate', function (e) { e.waitUntil(self.clients.claim()); });"
    "self.addEventListener('fetch', function (e) {"
    "  if (e.request.mode !== 'navigate') return;"
    "  e.respondWith(new Response('<html><head><title>done</title></head><body>captured</body></html>',"
    "                             {headers: {'Content-Type': 'text/html'}}));"
    "});";

// Registers the worker, and leaves a value in localStorage and in IndexedDB, and one in
// the localStorage of another of the site's hosts from a frame; once the worker is
// active and the values are written, runs `then`.
std::string markingPage(const std::string& then) {
  return "<!DOCTYPE html><html><head><title>loading</title></head><body>marking"
         "<iframe id=\"frame\" src=\"https://www.douyin.com/mark-frame\"></iframe><script>"
         "var framed = new Promise(function (resolve) {"
         "  document.getElementById('frame').addEventListener('load', resolve);"
         "});"
         "localStorage.setItem('probe', 'first');"
         "var open = indexedDB.open('probe-db', 1);"
         "open.onupgradeneeded = function () { open.result.createObjectStore('kept'); };"
         "var stored = new Promise(function (resolve) {"
         "  open.onsuccess = function () {"
         "    var tx = open.result.transaction('kept', 'readwrite');"
         "    tx.objectStore('kept').put('first', 'probe');"
         "    tx.oncomplete = function () { open.result.close(); resolve(); };"
         "  };"
         "});"
         "navigator.serviceWorker.register('/sw.js', {scope: '/'});"
         "Promise.all([navigator.serviceWorker.ready, stored, framed]).then(function () {" +
         then + "});</script></body></html>";
}

constexpr const char* kMarkDone = "document.body.textContent = 'worker-active'; document.title = 'done';";

// Writes what it finds of an earlier read into its body, then titles itself "done".
// Its script is cached for an hour.
constexpr const char* kLookingPage =
    "<!DOCTYPE html><html><head><title>loading</title>"
    "<script src=\"https://live.douyin.com/static/kept.js\"></script></head><body>looking<script>"
    "Promise.all([navigator.serviceWorker.getRegistrations(), indexedDB.databases()])"
    ".then(function (found) {"
    "  document.body.textContent = 'real-page local=[' + (localStorage.getItem('probe') || '') + ']'"
    "    + ' databases=[' + found[1].map(function (d) { return d.name; }).join(',') + ']'"
    "    + ' workers=[' + found[0].length + ']';"
    "  document.title = 'done';"
    "});"
    "</script></body></html>";

ReadPlan untilDone() {
  ReadPlan plan;
  plan.limit = 60s;   // generous: only keeps a broken run from hanging
  plan.settle = 20s;  // only an early read, on the title, comes back before this
  plan.readyScript = "document.title === 'done'";
  plan.skippedTypes.clear();
  return plan;
}

class KeptPageIsolation : public ::testing::Test {
 protected:
  KeptPageIsolation() {
    fake_.page("live.douyin.com", "/sw.js", kCapturingWorker, "text/javascript");
    fake_.route("live.douyin.com", "/static/kept.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "public, max-age=3600");
      res.set_content("window.kept = true;", "text/javascript");
    });
    fake_.page("www.douyin.com", "/mark-frame",
               "<html><body><script>localStorage.setItem('probe', 'frame');</script></body></html>");
    for (const char* room : {"/7100000002", "/7100000003"}) fake_.page("live.douyin.com", room, kLookingPage);
    fake_.page("www.douyin.com", "/user/kept", kLookingPage);
    SharedBrowserOptions options;
    options.settings = [config = fake_.config()] { return settingsFromConfig(config); };
    options.maxProbes = 1;
    shared_.emplace(options);
  }

  test::FakeDouyin fake_;
  std::optional<SharedBrowser> shared_;
};

// Within one read: the page registers the worker, then goes on to another page of the
// site, which comes from the server all the same.
TEST_F(KeptPageIsolation, AWorkerNeverAnswersTheProbesPage) {
  fake_.page("live.douyin.com", "/7100000001", markingPage("location.href = '/7100000002';"));
  auto read = shared_->render({}, test::FakeDouyin::url("live.douyin.com", "/7100000001"), untilDone());
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_NE(read->find("workers=[1]"), std::string::npos) << "the worker was not registered: " << *read;
  EXPECT_NE(read->find("real-page"), std::string::npos) << *read;
  EXPECT_EQ(fake_.hits("live.douyin.com", "/7100000002"), 1) << "the server was not asked";
}

TEST_F(KeptPageIsolation, AWorkerAndStorageOfOneReadAreGoneAtTheNext) {
  fake_.page("live.douyin.com", "/7100000001", markingPage(kMarkDone));
  auto marked = shared_->render({}, test::FakeDouyin::url("live.douyin.com", "/7100000001"), untilDone());
  ASSERT_TRUE(marked.ok()) << marked.error().message();
  ASSERT_NE(marked->find("worker-active"), std::string::npos) << "the worker never took over: " << *marked;

  // More streamers, each read in the one kept page: two rooms of the same host, and a
  // user page of the host the frame wrote to.
  for (const auto& [host, path] : std::vector<std::pair<std::string, std::string>>{
           {"live.douyin.com", "/7100000002"}, {"live.douyin.com", "/7100000003"}, {"www.douyin.com", "/user/kept"}}) {
    SCOPED_TRACE(host + path);
    auto next = shared_->render({}, test::FakeDouyin::url(host, path), untilDone());
    ASSERT_TRUE(next.ok()) << next.error().message();
    EXPECT_EQ(fake_.hits(host, path), 1) << "the server was not asked";
    EXPECT_NE(next->find("real-page local=[] databases=[] workers=[0]"), std::string::npos) << *next;
  }
  auto open = shared_->openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->contexts, 1) << "the page was not kept";
  EXPECT_EQ(fake_.hits("live.douyin.com", "/static/kept.js"), 1) << "the kept page lost its cache";
}

}  // namespace
}  // namespace ombrix::browser
