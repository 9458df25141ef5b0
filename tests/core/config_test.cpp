/*
 * Checks how config.ini becomes the process-wide configuration. Default() reads the file from the
 * working directory and publishes the result through current(), while parse() turns text into a
 * configuration directly. A missing or unusable file gives the built-in defaults; a usable one
 * leaves the sys keys it omits empty, zero or false, yet omitted endpoints keep their defaults.
 * Because current() is shared by the process, tests that call Default() first enter a temporary
 * directory of their own. IniDocument, the syntax layer, is tested separately.
 */
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/ini_document.h"
#include "support/temp_dir.h"

namespace ombrix::config {
namespace {

TEST(Config, AbsentFileGivesTheTableDefaults) {
  test::TempDir dir;
  // Has to be declared after dir: destruction runs in reverse, so this object goes before the
  // directory it was given.
  test::ScopedWorkingDir cwd(dir.path());
  setCurrent(Config{});  // something else first, so Default() must replace it
  Default();
  auto c = current();
  EXPECT_EQ(c->sys.Env, "dev");
  EXPECT_TRUE(c->sys.Debug);
  EXPECT_EQ(c->sys.HttpListenPort, "8075");
  EXPECT_EQ(c->sys.DouyinCookie, NetworkSettings{}.visitorCookie);
  // Length and both ends are pinned so that a shortened or altered built-in cookie shows up even
  // though the comparison above would still hold.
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
  // Not "dev": once a file is usable, the defaults for the sys keys no longer fill the gaps.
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
  // Ports stay text, whereas redis_db is converted to an integer and the debug flags to booleans.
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
// A failing case names itself instead of a byte dump.
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class ConfigUnusable : public ::testing::TestWithParam<UnusableCase> {};

// One bad value or line rejects the whole file, including the keys that were valid.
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

// Every text begins with a valid env=x, so a file applied halfway would show as Env "x" instead of
// "dev".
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
  // Commas and blanks both separate entries. The malformed bad:entry is dropped without making the
  // file unusable, so three entries give two.
  ASSERT_EQ(c->network.connectTo.size(), 2u);
  EXPECT_EQ(c->network.connectTo[0].text(), "live.test:443:127.0.0.1:8443");
  EXPECT_EQ(c->network.connectTo[1].host, "www.test");
  EXPECT_EQ(c->network.caFile, "/tmp/ca.pem");
  EXPECT_EQ(c->network.chromePath, "/opt/chrome");
  // Sections never leak into the keys outside them.
  EXPECT_EQ(c->sys.DouyinCookie, "c");
}

// A cookie as a browser holds it: many "name=value" pairs, some values URL-encoded.
std::string longCookie(std::size_t atLeast) {
  std::string cookie;
  for (int i = 0; cookie.size() < atLeast; ++i) {
    if (!cookie.empty()) cookie += "; ";
    cookie += "k" + std::to_string(i) + "=";
    // The i * 7 offset starts each value at another place in the 28-character set (0, 7, 14, 21,
    // then 0 again), so neighbouring values differ and a lost piece shows in the comparison. Whole
    // pairs are added until atLeast is reached, so the result may be somewhat longer.
    for (int j = 0; j < 40; ++j) cookie += "0123456789abcdefABCDEF%7C-_."[(i * 7 + j) % 28];
  }
  return cookie;
}

TEST(Config, LongLinesAreReadWhole) {
  const std::string cookie = longCookie(4096);
  std::string connectTo;
  // Builds the list in the form that text() joined with ", " gives back, so the entries read can
  // be compared with the input as one string.
  for (int i = 0; i < 12; ++i) {
    connectTo += (i ? ", " : "") + std::string("host") + std::to_string(i) + ".douyin.com:443:127.0.0.1:" +
                 std::to_string(8400 + i);
  }
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini",
                  "env = prod\ndouyin_cookie = " + cookie + "\n[network]\nconnect_to = " + connectTo +
                      "\n[endpoints]\nlive_host = live.test\n[serve]\nserve_password = pw\n");
  test::ScopedWorkingDir cwd(dir.path());
  Default();
  auto c = current();
  EXPECT_GE(c->sys.DouyinCookie.size(), 4096u);
  EXPECT_EQ(c->sys.DouyinCookie, cookie);
  EXPECT_EQ(c->sys.Env, "prod");
  ASSERT_EQ(c->network.connectTo.size(), 12u);
  std::string readBack;
  for (const auto& e : c->network.connectTo) readBack += (readBack.empty() ? "" : ", ") + e.text();
  EXPECT_EQ(readBack, connectTo);
  // The sections after the long lines are still there.
  EXPECT_EQ(c->endpoints.liveHost, "live.test");
  EXPECT_EQ(c->serve.password, "pw");
}

TEST(Config, RepeatedKeyKeepsItsLastValue) {
  // The key is repeated once outside the sections and once inside one, because the later line has
  // to win in both places.
  auto c = parse("douyin_cookie = old=1\ndouyin_cookie = new=2\n[network]\nca_file = /a.pem\nca_file = /b.pem\n");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sys.DouyinCookie, "new=2");
  EXPECT_EQ(c->network.caFile, "/b.pem");
}

// The syntax config.ini has always been read with, besides the line length.
TEST(IniDocument, Syntax) {
  // An empty section means the keys before any section header. An absent key (nullopt) and a key
  // with an empty value ("") are different results.
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nullopt: absent
  };
  // A semicolon opens an inline comment only after a blank or tab, which is why "a=1; b=2;c"
  // survives whole; cookies rely on that. A hash opens a comment only at the start of a line. The
  // first "=" or ":" ends the key, and later ones belong to the value.
  const std::vector<Case> cases = {
      {"Trimmed", "  k  =  a b  \n", "", "k", "a b"},
      {"ColonSeparates", "k: v\n", "", "k", "v"},
      {"FirstSeparatorWins", "k = a=b:c\n", "", "k", "a=b:c"},
      {"EmptyValue", "k =\n", "", "k", ""},
      {"StartComments", "# k = 1\n; k = 2\n", "", "k", std::nullopt},
      {"InlineCommentAfterBlank", "k = v ; note\n", "", "k", "v"},
      {"InlineCommentAfterTab", "k = v\t; note\n", "", "k", "v"},
      {"SemicolonInsideValue", "k = a=1; b=2;c\n", "", "k", "a=1; b=2;c"},
      {"HashInsideValue", "k = q #h\n", "", "k", "q #h"},
      {"NamesIgnoreCase", "[NetWork]\nCA_File = x\n", "network", "ca_file", "x"},
      {"SectionsKeepKeysApart", "k = root\n[s]\nk = inner\n", "", "k", "root"},
      {"TextAfterSectionIgnored", "[s] ; note\nk = v\n", "s", "k", "v"},
      {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFk = v\r\nj = w\r\n", "", "k", "v"},
      {"NoFinalLineBreak", "k = v", "", "k", "v"},
      // A key given twice keeps its last value, never the two joined.
      {"RepeatedKeyLastWins", "k = first\nk = second\n", "", "k", "second"},
      {"RepeatedKeyOtherCase", "k = first\nK = second\n", "", "k", "second"},
      {"ReopenedSectionLastWins", "[s]\nk = 1\n[t]\nk = 2\n[s]\nk = 3\n", "s", "k", "3"},
      // An indented line is a line of its own, not the continuation of the value above.
      {"IndentedLineStandsAlone", "a = 1\n  k = 2\n", "", "k", "2"},
      {"IndentedLineLeavesValueAbove", "k = 1\n  j = 2\n", "", "k", "1"},
  };
  for (const Case& c : cases) {
    auto doc = IniDocument::parse(c.text);
    // Stops the test here, since a failed parse leaves no document to query below.
    ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
    EXPECT_EQ(doc->value(c.section, c.key), c.value) << c.name;
  }
  // One malformed line fails the whole document, even after a valid one. In "[s ;]" the comment
  // begins before the bracket closes, and in "k ;= v" it swallows the separator. The indented
  // "cont" fails because it is a line of its own without a separator.
  for (const char* bad : {"k = v\nno separator\n", "[broken\nk = v\n", "[s ;]\n", "k ;= v\n", "  cont\n"}) {
    EXPECT_FALSE(IniDocument::parse(bad)) << bad;
  }
}

TEST(Config, ConnectToRejectsMalformedEntries) {
  std::vector<std::string> rejected;
  // Only the first entry is whole. The empty piece between the two commas is skipped without being
  // reported. The others are reported in input order: b has a port that is no number, c has too
  // few fields, d has no target host, and the last port of e exceeds 65535.
  auto entries = parseConnectTo("a:443:127.0.0.1:1,,b:x:1.2.3.4:5 c:1:2 d:443::5 e:443:h:70000", &rejected);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text(), "a:443:127.0.0.1:1");
  EXPECT_EQ(rejected, (std::vector<std::string>{"b:x:1.2.3.4:5", "c:1:2", "d:443::5", "e:443:h:70000"}));
}

}  // namespace
}  // namespace ombrix::config
