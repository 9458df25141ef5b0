#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/browser/spki_pin.h"
#include "core/browser/switches.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace ombrix::browser {
namespace {

TEST(Switches, ASwitchNamedTwiceIsPassedOnceWithTheLastValue) {
  SwitchSet s = headlessSwitches();
  std::vector<std::string> args = s.arguments();
  for (const char* once : {"--headless", "--disable-dev-shm-usage"}) {
    EXPECT_EQ(std::count(args.begin(), args.end(), once), 1) << once;
  }
  EXPECT_EQ(std::count(args.begin(), args.end(), "--window-size=1920,1080"), 1);
  EXPECT_EQ(std::count(args.begin(), args.end(),
                       "--disable-features=site-per-process,Translate,BlinkGenPropertyTrees,BackForwardCache,"
                       "SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup"),
            1);
  EXPECT_EQ(s.size(), args.size());

  s.set("window-size", "800,600");
  args = s.arguments();
  EXPECT_EQ(std::count(args.begin(), args.end(), "--window-size=800,600"), 1);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--window-size=1920,1080"), 0);
}

TEST(Switches, NetworkSettingsBecomeResolverRulesAndAPinnedAuthority) {
  test::TempDir dir;
  test::TestCertificate cert = test::makeTestCertificate(dir.str(), {"live.douyin.com"});
  config::NetworkSettings network;
  // An entry gives host and port as asked for, then the address and port to use instead. The IPv6
  // target ::1 with port 9443 must come out as [::1]:9443, since its own colons would otherwise
  // run into the port.
  network.connectTo = {{"live.douyin.com", "443", "127.0.0.1", "8443"},
                       {"www.douyin.com", "443", "::1", "9443"}};
  network.caFile = cert.caFile;
  SwitchSet s;
  // The returned status is empty on success and holds an error otherwise.
  ASSERT_FALSE(addNetworkSwitches(network, s).has_value());
  EXPECT_EQ(s.value("host-resolver-rules"),
            "MAP live.douyin.com:443 127.0.0.1:8443, MAP www.douyin.com:443 [::1]:9443");
  // The pin is the authority's key hash, exactly what the certificate tool computed.
  EXPECT_EQ(s.value("ignore-certificate-errors-spki-list"), cert.caSpkiSha256Base64);
  // Never a switch that turns certificate checks off altogether.
  EXPECT_FALSE(s.value("ignore-certificate-errors").has_value());
}

TEST(Switches, AnUnusableCaFileIsAnErrorNotASilentlyIgnoredSetting) {
  test::TempDir dir;
  test::writeText(dir.file("not-a-cert.pem"), "hello");
  // One path does not exist, the other can be read but holds no certificate. Both must stop with
  // an error and leave no pin in the set.
  for (const std::string& path : {dir.file("missing.pem"), dir.file("not-a-cert.pem")}) {
    config::NetworkSettings network;
    network.caFile = path;
    SwitchSet s;
    Status error = addNetworkSwitches(network, s);
    ASSERT_TRUE(error.has_value()) << path;
    EXPECT_NE(error->message().find(path), std::string::npos) << error->message();
    EXPECT_FALSE(s.value("ignore-certificate-errors-spki-list").has_value());
  }
}

}  // namespace
}  // namespace ombrix::browser
