#include <gtest/gtest.h>

#include "core/config/config.h"
#include "support/temp_dir.h"

namespace ombrix::config {
namespace {

TEST(Config, AbsentFileGivesTheTableDefaults) {
  test::TempDir dir;
  test::ScopedWorkingDir cwd(dir.path());
  setCurrent(Config{});  // something else first, so Default() must replace it
  Default();
  auto c = current();
  EXPECT_EQ(c->sys.Env, "dev");
  EXPECT_TRUE(c->sys.Debug);
  EXPECT_EQ(c->sys.HttpListenPort, "8075");
  EXPECT_EQ(c->sys.DouyinCookie, NetworkSettings{}.visitorCookie);
  EXPECT_EQ(c->sys.DouyinCookie.size(), 142u);
  EXPECT_EQ(c->sys.DouyinCookie.rfind("ttwid=", 0), 0u);
  EXPECT_TRUE(c->sys.DouyinCookie.ends_with("; my_rd=1"));
  EXPECT_EQ(c->endpoints.liveHost, "live.douyin.com");
}

TEST(Config, FileWithOnlyTheCookieLeavesOtherKeysEmpty) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie = abc=1; d=2\n");
  test::ScopedWorkingDir cwd(dir.path());
  Default();
  auto c = current();
  EXPECT_EQ(c->sys.DouyinCookie, "abc=1; d=2");
  EXPECT_EQ(c->sys.Env, "");
  EXPECT_FALSE(c->sys.Debug);
  EXPECT_EQ(c->sys.HttpListenPort, "");
  EXPECT_EQ(c->sys.RedisDb, 0);
}

TEST(Config, AllKeysOutsideSectionsAreRead) {
  auto c = parse(
      "env=prod\ndebug=false\ndb_driver=mysql\ndb_host=h\ndb_port=3306\ndb_user=u\ndb_pass=p\n"
      "db_name=n\ndb_debug=true\nhttp_listen_port=9000\nredis_host=r\nredis_pwd=rp\nredis_db=3\n"
      "redis_cache_version=v2\ndouyin_cookie=c\nIpDbPath=/x/ip.db\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sys.Env, "prod");
  EXPECT_FALSE(c->sys.Debug);
  EXPECT_EQ(c->sys.DBDriver, "mysql");
  EXPECT_EQ(c->sys.DBPort, "3306");
  EXPECT_TRUE(c->sys.DBDebug);
  EXPECT_EQ(c->sys.HttpListenPort, "9000");
  EXPECT_EQ(c->sys.RedisDb, 3);
  EXPECT_EQ(c->sys.RedisCacheVersion, "v2");
  EXPECT_EQ(c->sys.IpDbPath, "/x/ip.db");
}

struct UnusableCase {
  const char* name;
  const char* text;
};

class ConfigUnusable : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(ConfigUnusable, FallsBackToTheDefaults) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", GetParam().text);
  test::ScopedWorkingDir cwd(dir.path());
  Default();
  auto c = current();
  EXPECT_EQ(c->sys.Env, "dev");
  EXPECT_TRUE(c->sys.Debug);
  EXPECT_EQ(c->sys.DouyinCookie, NetworkSettings{}.visitorCookie);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigUnusable,
                         ::testing::Values(UnusableCase{"BadBoolean", "env=x\ndebug=maybe\n"},
                                           UnusableCase{"BadInteger", "env=x\nredis_db=two\n"},
                                           UnusableCase{"NotIni", "env=x\n[broken\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Config, EndpointAndNetworkSectionsOverrideDefaults) {
  auto c = parse(
      "douyin_cookie=c\n[endpoints]\nlive_host=live.test\nupdate_manifest_url=http://127.0.0.1:1/v.json\n"
      "[network]\nconnect_to=live.test:443:127.0.0.1:8443, www.test:443:127.0.0.1:8443 bad:entry\n"
      "ca_file=/tmp/ca.pem\nchrome_path=/opt/chrome\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->endpoints.liveHost, "live.test");
  EXPECT_EQ(c->endpoints.mainHost, "www.douyin.com");  // untouched keys keep their default
  EXPECT_EQ(c->endpoints.updateManifestUrl, "http://127.0.0.1:1/v.json");
  ASSERT_EQ(c->network.connectTo.size(), 2u);
  EXPECT_EQ(c->network.connectTo[0].text(), "live.test:443:127.0.0.1:8443");
  EXPECT_EQ(c->network.connectTo[1].host, "www.test");
  EXPECT_EQ(c->network.caFile, "/tmp/ca.pem");
  EXPECT_EQ(c->network.chromePath, "/opt/chrome");
  // Sections never leak into the keys outside them.
  EXPECT_EQ(c->sys.DouyinCookie, "c");
}

TEST(Config, ConnectToRejectsMalformedEntries) {
  std::vector<std::string> rejected;
  auto entries = parseConnectTo("a:443:127.0.0.1:1,,b:x:1.2.3.4:5 c:1:2 d:443::5 e:443:h:70000", &rejected);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text(), "a:443:127.0.0.1:1");
  EXPECT_EQ(rejected, (std::vector<std::string>{"b:x:1.2.3.4:5", "c:1:2", "d:443::5", "e:443:h:70000"}));
}

}  // namespace
}  // namespace ombrix::config
