// [network] proxy: its address read (credentials never shown), and every request to
// Douyin through a real proxy server on a loopback address of its own, HTTP (tinyproxy)
// and SOCKS5 (microsocks), so that the fake Douyin sees which one a request came
// through and can ban one while the other goes on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/browser/switches.h"
#include "core/config/config.h"
#include "core/config/proxy_address.h"
#include "core/http/http_client.h"
#include "core/http/request.h"
#include "core/log/logger.h"
#include "core/service/douyin/doors/web_enter.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/local_proxy_posix.h"

namespace ombrix {
namespace {

using test::LocalProxy;

TEST(ProxyAddress, ReadsTheThreeSchemesAndNeverShowsTheCredentials) {
  struct Case {
    const char* text;
    bool valid;
    const char* curl;
    const char* chromium;
    const char* shown;
  };
  for (const Case& c : {
           Case{"http://127.0.0.2:8080", true, "http://127.0.0.2:8080", "http://127.0.0.2:8080", "http://127.0.0.2:8080"},
           Case{"HTTPS://proxy.example:443/", true, "https://proxy.example:443", "https://proxy.example:443",
                "https://proxy.example:443"},
           Case{"socks5h://user:p%40ss@10.0.0.1:1080", true, "socks5h://user:p%40ss@10.0.0.1:1080",
                "socks5://10.0.0.1:1080", "socks5h://***@10.0.0.1:1080"},
           Case{"ftp://10.0.0.1:21", false, "", "", ""},
           Case{"http://10.0.0.1", false, "", "", ""},
           Case{"http://10.0.0.1:0", false, "", "", ""},
           Case{"http://10.0.0.1:80/path", false, "", "", ""},
           Case{"10.0.0.1:8080", false, "", "", ""},
           Case{"http://:secret@10.0.0.1:80", false, "", "", ""},
       }) {
    SCOPED_TRACE(c.text);
    auto p = config::parseProxyAddress(c.text);
    ASSERT_EQ(p.has_value(), c.valid);
    if (!p) continue;
    EXPECT_EQ(p->forCurl(), c.curl);
    EXPECT_EQ(p->forChromium(), c.chromium);
    EXPECT_EQ(p->shown(), c.shown);
  }
}

TEST(ProxyAddress, ConfigTakesAGoodOneAndRefusesABadOneWithoutEchoingIt) {
  auto good = config::parse("[network]\nproxy = http://me:hunter2@127.0.0.2:3128\n");
  ASSERT_TRUE(good->network.proxy);
  EXPECT_EQ(good->network.proxy->host, "127.0.0.2");
  EXPECT_TRUE(good->faults.empty());
  browser::SwitchSet switches;
  ASSERT_FALSE(browser::addNetworkSwitches(good->network, switches));
  EXPECT_EQ(switches.value("proxy-server"), "http://127.0.0.2:3128");  // Chromium takes no credentials

  auto bad = config::parse("[network]\nproxy = ftp://me:hunter2@127.0.0.2:21\n");
  EXPECT_FALSE(bad->network.proxy);
  ASSERT_EQ(bad->faults.size(), 1u);
  EXPECT_EQ(bad->faults[0].key, "proxy");
  EXPECT_EQ(bad->faults[0].describe().find("hunter2"), std::string::npos) << bad->faults[0].describe();
}

class ThroughAProxy : public ::testing::Test {
 protected:
  ThroughAProxy() {
    log::setEchoToStdout(false);
    // Who asked, as the fake sees it; the banned address gets what Douyin gives a reader it bans.
    fake_.route("live.douyin.com", "/whoami", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.remote_addr, "text/plain");
    });
    fake_.route("live.douyin.com", test::DoorAnswers::kWebEnterPath,
                [this](const httplib::Request& req, httplib::Response& res) {
                  if (req.remote_addr == banned_) {
                    res.status = 403;
                    return;
                  }
                  res.set_content(test::DoorAnswers::webEnterAnswer(room_), "application/json");
                });
    room_.webRid = "615189692839";
    room_.nickname = "代理主播";
    room_.status = 4;
  }
  void use(const LocalProxy& proxy) {
    config::Config c = fake_.config();
    c.network.proxy = config::parseProxyAddress(proxy.url());
    config::setCurrent(c);
  }
  std::string whoami(bool direct = false) {
    http::Options options;
    options.direct = direct;
    http::Request request;
    request.url = test::FakeDouyin::url("live.douyin.com", "/whoami");
    http::Response r = http::HttpClient(options).send(request);
    return r.statusCode == 200 ? r.body : "HTTP " + std::to_string(r.statusCode) + " " + r.error;
  }
  douyin::DoorAnswer::Verdict askRoom() {
    douyin::Doors doors;
    douyin::DoorCall call{doors};
    return douyin::askWebEnter(room_.webRid, call).verdict;
  }

  test::FakeDouyin fake_;
  LocalProxy http_{LocalProxy::Kind::kHttp, "127.0.0.2"};
  LocalProxy socks_{LocalProxy::Kind::kSocks5, "127.0.0.3"};
  test::DoorRoomOptions room_;
  std::string banned_ = "127.0.0.2";
};

TEST_F(ThroughAProxy, DouyinSeesTheProxysAddressAndCanBanOneWhileTheOtherGoesOn) {
  ASSERT_TRUE(http_.ready()) << "tinyproxy (scripts/install-deps.sh test)";
  ASSERT_TRUE(socks_.ready()) << "microsocks (scripts/install-deps.sh test)";
  for (const LocalProxy* proxy : {&http_, &socks_}) {
    SCOPED_TRACE(proxy->url());
    use(*proxy);
    EXPECT_EQ(whoami(), proxy->address());
    EXPECT_EQ(whoami(true), "127.0.0.1");  // a read of the streams goes past it
  }
  use(http_);
  EXPECT_EQ(askRoom(), douyin::DoorAnswer::Verdict::kBlocked);
  use(socks_);
  EXPECT_EQ(askRoom(), douyin::DoorAnswer::Verdict::kRoom);
}

}  // namespace
}  // namespace ombrix
