#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/ini_document.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "platform/file.h"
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

// The process log into a file of `dir` for the object's lifetime.
class CapturedLog {
 public:
  explicit CapturedLog(const test::TempDir& dir) : path_(dir.file("captured.log")) {
    auto file = platform::WritableFile::openAppend(path_, 0666);
    EXPECT_TRUE(file.ok());
    log::setEchoToStdout(false);
    log::toFile(std::make_shared<log::SyncWriter>(std::move(file.value())), log::LineForm::kSeconds);
  }
  ~CapturedLog() {
    log::toStandardError();
  }
  [[nodiscard]] std::string text() const { return test::readText(path_); }

 private:
  std::string path_;
};

struct FaultSeen {
  int line;
  std::optional<std::string> section;
  std::string key;
  bool operator==(const FaultSeen&) const = default;
};
void PrintTo(const FaultSeen& f, std::ostream* out) {
  *out << "{line " << f.line << ", [" << f.section.value_or("?") << "] " << f.key << "}";
}

std::vector<FaultSeen> seen(const Config& c) {
  std::vector<FaultSeen> out;
  for (const auto& f : c.faults) out.push_back({f.line, f.section, f.key});
  return out;
}

// A line that cannot be read costs that line alone, never the rest of the file.
TEST(Config, ABadLineCostsOnlyItself) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<FaultSeen> faults;
    std::string password;  // [serve] serve_password as read
  };
  const std::string head = "env = x\ndouyin_cookie = c=1\n";
  const std::string serve = "[serve]\nserve_password = pw\n";
  const std::vector<Case> cases = {
      {"BadBoolean", head + "debug = maybe\n" + serve, {{3, "", "debug"}}, "pw"},
      {"BadInteger", head + "redis_db = two\n" + serve, {{3, "", "redis_db"}}, "pw"},
      // A word that is none of our names is not repeated: it may be a bare secret.
      {"NotAPair", head + "hunter2\n" + serve, {{3, "", ""}}, "pw"},
      {"NotAPairNamingAKey", head + "debug true\n" + serve, {{3, "", "debug"}}, "pw"},
      // The pairs under a broken header go nowhere: their section cannot be told.
      {"BrokenHeader", head + "[network\nca_file = /a.pem\n; note\n" + serve,
       {{3, "network", ""}, {4, std::nullopt, "ca_file"}}, "pw"},
      {"BrokenHeaderOfNoSectionOfOurs", head + serve + "[srve\nserve_password = other\n",
       {{5, std::nullopt, ""}, {6, std::nullopt, "serve_password"}}, "pw"},
      {"LineOfServe", head + serve + "serve_password other\n", {{5, "serve", "serve_password"}}, "pw"},
      {"BadLogValue", head + serve + "[log]\nkeep_days = two weeks\n", {{6, "log", "keep_days"}}, "pw"},
      {"BadConnectToEntry", head + "[network]\nconnect_to = a:1:b:2 broken\n" + serve,
       {{4, "network", "connect_to"}}, "pw"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text, "/w/config.ini");
    ASSERT_NE(parsed, nullptr) << c.name;
    EXPECT_EQ(parsed->sys.Env, "x") << c.name;
    EXPECT_EQ(parsed->sys.DouyinCookie, "c=1") << c.name;
    EXPECT_EQ(parsed->serve.password, c.password) << c.name;
    EXPECT_EQ(seen(*parsed), c.faults) << c.name;
    for (const auto& f : parsed->faults) {
      EXPECT_EQ(f.file, "/w/config.ini") << c.name;
      EXPECT_EQ(f.describe().find("hunter2"), std::string::npos) << f.describe();
      EXPECT_EQ(f.describe().find("other"), std::string::npos) << f.describe();
    }
  }
  // What the bad lines would have set keeps its default.
  auto c = parse("debug = maybe\nredis_db = two\n[network\nca_file = /a.pem\n[log]\nkeep_days = -1\nmax_total_mb = 80\n");
  EXPECT_FALSE(c->sys.Debug);
  EXPECT_EQ(c->sys.RedisDb, 0);
  EXPECT_EQ(c->network.caFile, "");
  EXPECT_EQ(c->log.keepDays, 14);
  EXPECT_EQ(c->log.maxTotalMb, 80);
}

TEST(Config, LogSectionDefaultsAndValues) {
  auto absent = parse("");
  EXPECT_EQ(absent->log.keepDays, 14);
  EXPECT_EQ(absent->log.maxTotalMb, 500);
  EXPECT_EQ(defaults().log.keepDays, 14);
  auto set = parse("[log]\nkeep_days = 3\nmax_total_mb = 0\n");
  EXPECT_EQ(set->log.keepDays, 3);
  EXPECT_EQ(set->log.maxTotalMb, 0);
  EXPECT_TRUE(set->faults.empty());
}

// Which faults may hide a setting: what serve asks before it starts.
TEST(Config, FaultsAreFoundBySectionAndByName) {
  struct Case {
    const char* text;
    int inServe;         // line of faultIn("serve"); -1: none
    int namingPassword;  // line of faultNaming("serve", "serve_password"); -1: none
    int namingPort;      // line of faultNaming("", "http_listen_port"); -1: none
  };
  const Case cases[] = {
      {"env = x\n[serve]\nserve_password = pw\n", -1, -1, -1},
      {"hunter2\n[serve]\nserve_password = pw\n", -1, -1, -1},
      {"debug = maybe\n[network\nca_file = x\n[serve]\nserve_password = pw\n", -1, -1, -1},
      {"[serve]\nserve_password pw\n", 2, 2, -1},
      {"[serve]\nsomething odd\n", 2, -1, -1},
      {"[serve\nserve_password = pw\n", 1, 2, -1},
      {"[srve\nserve_password = pw\n", -1, 2, -1},
      {"http_listen_port 9000\n", -1, -1, 1},
      // A name in the wrong section would not have counted had it read.
      {"[network]\nserve_password pw\nhttp_listen_port 1\n", -1, -1, -1},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    auto lineOf = [](const ConfigFault* f) { return f == nullptr ? -1 : f->line; };
    EXPECT_EQ(lineOf(parsed->faultIn("serve")), c.inServe) << c.text;
    EXPECT_EQ(lineOf(parsed->faultNaming("serve", "serve_password")), c.namingPassword) << c.text;
    EXPECT_EQ(lineOf(parsed->faultNaming("", "http_listen_port")), c.namingPort) << c.text;
  }
}

TEST(Config, DefaultLogsEachBadLineWithTheFileAndKeepsTheRest) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini",
                  "douyin_cookie = abc=1\nsecret-cookie-continued\n[network]\nca_file = /a.pem\n"
                  "[serve\nserve_password = pw-under-a-broken-header\n[endpoints]\nlive_host = live.test\n");
  test::ScopedWorkingDir cwd(dir.path());
  const std::string file = utils::joinPath(utils::GetAppDir(), "config.ini");
  std::string text;
  {
    CapturedLog log(dir);
    Default();
    text = log.text();
  }
  auto c = current();
  EXPECT_EQ(c->sys.DouyinCookie, "abc=1");
  EXPECT_EQ(c->network.caFile, "/a.pem");
  EXPECT_EQ(c->endpoints.liveHost, "live.test");
  EXPECT_EQ(c->serve.password, "");
  EXPECT_NE(text.find("⚠️ 配置文件 " + file + " 第 2 行: "), std::string::npos) << text;
  EXPECT_NE(text.find("⚠️ 配置文件 " + file + " 第 5 行（[serve] 段）: "), std::string::npos) << text;
  EXPECT_NE(text.find("⚠️ 配置文件 " + file + " 第 6 行（serve_password）: "), std::string::npos) << text;
  EXPECT_NE(text.find("其余各行照常生效"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret-cookie"), std::string::npos) << text;
  EXPECT_EQ(text.find("pw-under"), std::string::npos) << text;
}

TEST(Config, UnreadableFileGivesTheDefaultsAndSaysSo) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "config.ini");  // there, but no file to read
  test::ScopedWorkingDir cwd(dir.path());
  std::string text;
  {
    CapturedLog log(dir);
    Default();
    text = log.text();
  }
  auto c = current();
  EXPECT_EQ(c->sys.Env, "dev");
  EXPECT_TRUE(c->sys.Debug);
  EXPECT_EQ(c->sys.DouyinCookie, NetworkSettings{}.visitorCookie);
  ASSERT_EQ(c->faults.size(), 1u);
  EXPECT_EQ(c->faults[0].line, 0);
  EXPECT_NE(c->faultIn("serve"), nullptr);
  EXPECT_NE(text.find("⚠️ 配置文件 " + utils::joinPath(utils::GetAppDir(), "config.ini") + " 无法读取"),
            std::string::npos)
      << text;
}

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
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nullopt: absent
  };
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
    EXPECT_TRUE(doc.faults().empty()) << c.name;
    EXPECT_EQ(doc.value(c.section, c.key), c.value) << c.name;
  }
  // A line that is none of these is a fault of its own; the lines around it still count.
  struct Bad {
    std::string text;
    IniFault::Kind kind;
    int line;
  };
  const std::vector<Bad> bad = {
      {"a = 1\nno separator\nk = v\n", IniFault::Kind::kNotAPair, 2},
      {"a = 1\n[s ;]\n", IniFault::Kind::kBadHeader, 2},
      {"a = 1\nk ;= v\n", IniFault::Kind::kNotAPair, 2},
      {"a = 1\n  cont\n", IniFault::Kind::kNotAPair, 2},
  };
  for (const Bad& b : bad) {
    auto doc = IniDocument::parse(b.text);
    ASSERT_EQ(doc.faults().size(), 1u) << b.text;
    EXPECT_EQ(doc.faults()[0].kind, b.kind) << b.text;
    EXPECT_EQ(doc.faults()[0].line, b.line) << b.text;
    EXPECT_EQ(doc.value("", "a"), "1") << b.text;
  }
  auto broken = IniDocument::parse("a = 1\n[broken\nk = v\n[t]\nj = w\n");
  ASSERT_EQ(broken.faults().size(), 2u);
  EXPECT_EQ(broken.faults()[1].kind, IniFault::Kind::kUnderBadHeader);
  EXPECT_EQ(broken.faults()[1].headerLine, 2);
  EXPECT_EQ(broken.value("", "k"), std::nullopt);  // not put into the section before
  EXPECT_EQ(broken.value("t", "j"), "w");           // the next header ends it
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
