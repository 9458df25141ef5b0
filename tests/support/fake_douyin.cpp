/*
 * Stands up an HTTPS server on the loopback address that answers under real host names. The page
 * builders all end in route(), which stores a handler under an exact host and path pair. Each GET
 * or POST goes to dispatch(), which counts it, lets the gate decide, looks the pair up and runs
 * the handler, or answers 404. The routes, counts and answer hook share one mutex, held only for
 * lookups and changes, so a test can alter them while requests run. A client finds the server
 * through config(), which redirects port 443 of each served host.
 */
#include "support/fake_douyin.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace ombrix::test {

namespace {

// "live.douyin.com:443" gives "live.douyin.com", and a name without a colon comes back whole
// because find() returns npos. A bracketed IPv6 host has colons of its own, so "[::1]:443" is cut
// after the bracket and gives "[::1]".
std::string hostWithoutPort(const std::string& host) {
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

std::string hexOf(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  // Read as unsigned, so a UTF-8 byte above 0x7f does not become a negative index: 0xe7 gives
  // "e7". Every byte makes exactly two digits, which the page's /../g split relies on.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A script literal whose text no pattern of the program finds in the page source: the
// UTF-8 bytes in hex, decoded in the page.
std::string jsString(const std::string& text) {
  return "new TextDecoder().decode(new Uint8Array('" + hexOf(text) +
         "'.match(/../g).map(function (h) { return parseInt(h, 16); })))";
}

// `page` with its body written by a script after the load: the source holds only the
// script, the rendered document the whole page.
std::string scriptedPage(const std::string& page) {
  auto open = page.find("<body>");
  auto close = page.rfind("</body>");
  // The 6 is the length of "<body>", so the page needs that tag without attributes. The last
  // "</body>" is taken, so one inside a script's text does not cut the body short.
  std::string body = page.substr(open + 6, close - open - 6);
  // Scripts inserted through innerHTML do not run, so a state block inside the body is there to be
  // read from the document but is not executed.
  return page.substr(0, open) +
         "<body><script>window.addEventListener('load', function () {"
         "document.body.innerHTML = " + jsString(body) + ";});</script></body></html>";
}

}  // namespace

const std::vector<std::string>& FakeDouyin::hosts() {
  static const std::vector<std::string> kHosts = {"live.douyin.com", "www.douyin.com",
                                                  "v.douyin.com", "www.iesdouyin.com",
                                                  "webcast.amemv.com"};
  return kHosts;
}

FakeDouyin::FakeDouyin()
    : cert_([this] {
        std::vector<std::string> names = hosts();
        // The wildcard covers one label under douyin.com, so the same certificate also serves
        // hosts missing from the list, such as the push channel's.
        names.push_back("*.douyin.com");
        return makeTestCertificate(certDir_.str(), names);
      }()),
      server_(cert_) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  // The server gets one catch-all pattern per method and the real routing happens in dispatch(),
  // which is why routes can change after start().
  server_.server().Get(".*", handler);
  server_.server().Post(".*", handler);
  server_.start();
}

FakeDouyin::~FakeDouyin() {
  // Ends stalled responses, so the server's threads can be joined.
  stopping_ = true;
  server_.stop();
}

void FakeDouyin::route(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier handler for the same pair. A request already being answered keeps the copy
  // that dispatch() took.
  routes_[{host, path}] = std::move(handler);
}

void FakeDouyin::page(const std::string& host, const std::string& path, std::string html,
                      std::string contentType) {
  route(host, path, [html = std::move(html), contentType = std::move(contentType)](
                        const httplib::Request&, httplib::Response& res) {
    res.set_content(html, contentType.c_str());
  });
}

void FakeDouyin::fixture(const std::string& host, const std::string& path,
                         const std::string& name) {
  // The file is read now, so a missing fixture throws in the test that asks for it and not later
  // on a server thread.
  page(host, path, douyinFixture(name));
}

void FakeDouyin::stall(const std::string& host, const std::string& path,
                       std::string contentType) {
  route(host, path, [this, contentType = std::move(contentType)](const httplib::Request&,
                                                                  httplib::Response& res) {
    // The provider runs after this handler has returned, so it captures only `this` and nothing
    // local to the handler.
    res.set_chunked_content_provider(contentType.c_str(), [this](std::size_t,
                                                                 httplib::DataSink& sink) {
      // Polling every 20 ms lets the thread end soon after the destructor sets stopping_ or the
      // client goes away.
      while (!stopping_ && sink.is_writable()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;  // abort: the body never completes
    });
  });
}

void FakeDouyin::liveRoom(const std::string& roomId, LiveRoomPageOptions options) {
  // Overwrites any id in the options, so the page and its address name the same room.
  options.roomId = roomId;
  page("live.douyin.com", "/" + roomId, liveRoomPage(options));
}

void FakeDouyin::sharePage(const std::string& secUid, const std::string& uniqueId, const std::string& nickname) {
  // The nested pairs become JSON objects, and dump() escapes quotes and backslashes, so the
  // nickname stays a valid literal in the script.
  const nlohmann::json user = {{"user_info", {{"nickname", nickname}, {"sec_uid", secUid}, {"unique_id", uniqueId}}}};
  page("www.iesdouyin.com", "/share/user/" + secUid,
       "<!DOCTYPE html><html><head><title>" + nickname + "的主页</title></head><body><div id=\"app\"></div>"
       "<script>window._ROUTER_DATA = " + user.dump() + ";</script></body></html>");
}

void FakeDouyin::scriptedLiveRoom(const std::string& roomId, LiveRoomPageOptions options) {
  options.roomId = roomId;
  // Uses the same key as liveRoom(), so whichever was called last for a room decides how it is
  // served.
  page("live.douyin.com", "/" + roomId, scriptedPage(liveRoomPage(options)));
}

void FakeDouyin::reflowRoom(const std::string& path, const ReflowPageOptions& options) {
  page("webcast.amemv.com", path, reflowPage(options));
}

void FakeDouyin::userPage(const std::string& path, const std::string& nickname,
                          const std::string& roomId) {
  // The account number is the path's last segment: "/user/abc" shows "abc".
  std::string draw = "document.title = " + jsString(nickname + "的抖音") + ";"
                     "var account = document.createElement('p');"
                     "account.textContent = " + jsString("抖音号：" + path.substr(path.rfind('/') + 1)) + ";"
                     "document.getElementById('profile').appendChild(account);";
  if (!roomId.empty()) {
    draw += "var a = document.createElement('a');"
            "a.href = " + jsString("https://live.douyin.com/" + roomId) + ";"
            "a.textContent = '直播中'; document.getElementById('profile').appendChild(a);";
  }
  // The title reads 加载中 until 100 ms after the load event, so a reader that takes the page at load
  // does not have the name yet.
  page("www.douyin.com", path,
       "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>加载中</title></head>"
       "<body><div id=\"profile\"></div><script>window.addEventListener('load', function () {"
       "setTimeout(function () {" + draw + "}, 100);});</script></body></html>");
}

int FakeDouyin::hits(const std::string& host, const std::string& path) const {
  // Looks up without inserting, so asking about a path nobody requested gives 0 and leaves the map
  // alone.
  std::lock_guard lock(mutex_);
  auto it = hits_.find({host, path});
  return it == hits_.end() ? 0 : it->second;
}

void FakeDouyin::onAnswer(AnswerHook hook) {
  std::lock_guard lock(mutex_);
  answerHook_ = std::move(hook);
}

void FakeDouyin::dispatch(const httplib::Request& request, httplib::Response& response) {
  std::string host = hostWithoutPort(request.get_header_value("Host"));
  Handler handler;
  AnswerHook hook;
  {
    std::lock_guard lock(mutex_);
    // Counted before the gate and the route lookup, so refused requests and 404s count as hits
    // too.
    ++hits_[{host, request.path}];
    hook = answerHook_;
  }
  // The destructor calls the hook on every way out of dispatch(), after the response is filled in.
  // The object must stay declared after `hook` and `host`, which it refers to, so that it is
  // destroyed before them.
  struct Told {  // whichever way the answer is made
    const AnswerHook& hook;
    const std::string& host;
    const httplib::Request& request;
    const httplib::Response& response;
    ~Told() {
      if (hook) hook(host, request, response);
    }
  } told{hook, host, request, response};
  if (!gate_.admit(request, response)) return;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find({host, request.path});
    // Copied so that it runs without the lock: a handler may then call route() or hits() itself,
    // and a slow one does not hold up other requests.
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("not found: " + host + request.path, "text/plain");
    return;
  }
  handler(request, response);
}

config::Config FakeDouyin::config() const {
  config::Config c = config::defaults();
  for (const std::string& host : hosts()) {
    c.network.connectTo.push_back({host, "443", "127.0.0.1", std::to_string(server_.port())});
  }
  c.network.caFile = cert_.caFile;
  return c;
}

void FakeDouyin::install() const { config::setCurrent(config()); }

std::string douyinFixture(const std::string& name) {
  // An absolute path: __FILE__ may be relative (a compiler cache rewrites it), and the
  // tests change their working directory.
  std::filesystem::path path = std::filesystem::path(OMBRIX_FIXTURES_DIR) / "douyin" / name;
  std::string text = readText(path);
  // An empty file is treated like a missing one, so a test cannot quietly run on a blank page.
  if (text.empty()) throw std::runtime_error("missing fixture " + path.string());
  return text;
}

}  // namespace ombrix::test
