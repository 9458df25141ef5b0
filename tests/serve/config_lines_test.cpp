// The real program in serve mode with a config.ini holding lines it cannot read: each is
// named in the log with its file and line and the rest of the file still counts; a line
// that may hold a setting serve needs stops it before it listens, saying which.
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

TEST(ServeConfigLines, BadLinesElsewhereAreLoggedAndThePasswordStillGuards) {
  test::TempDir dir;
  const std::string password = "a-long-secret-phrase";
  test::writeText(dir.path() / "config.ini",
                  "douyin_cookie =\n"
                  "this line lost its equals sign\n"
                  "[network\n"
                  "ca_file = /nowhere/ca.pem\n"
                  "[serve]\n"
                  "serve_password = " + password + "\n");
  test::ServeProcess server(dir.path(), {"--listen", "0.0.0.0:0"});
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const std::string log = server.stderrText();
  const std::string file = (dir.path() / "config.ini").string();
  EXPECT_NE(log.find("配置文件 " + file + " 第 2 行: "), std::string::npos) << log;
  EXPECT_NE(log.find("配置文件 " + file + " 第 3 行（[network] 段）: "), std::string::npos) << log;
  EXPECT_NE(log.find("配置文件 " + file + " 第 4 行（ca_file）: "), std::string::npos) << log;

  auto client = server.client();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  client.set_basic_auth("user", password);
  page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  auto status = server.stopWith(SIGTERM);
  EXPECT_EQ(status.exitCode, 0) << status.describe();
  EXPECT_EQ(server.stderrText().find(password), std::string::npos) << "the password was logged";
}

struct RefusalCase {
  const char* name;
  std::string ini;
  std::vector<std::string> args;
  std::string where;  // the line and setting the refusal names
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ServeConfigRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ServeConfigRefusal, ALineServeNeedsStopsItAndSaysWhich) {
  const RefusalCase& c = GetParam();
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", c.ini);
  test::ServeProcess server(dir.path(), c.args);
  if (server.waitUntilListening()) {
    (void)server.stopWith(SIGTERM);
    FAIL() << "it served: " << server.stderrText();
  }
  auto status = server.wait();
  EXPECT_NE(status.exitCode, 0) << status.describe();
  const std::string log = server.stderrText();
  const std::string file = (dir.path() / "config.ini").string();
  EXPECT_NE(log.find("Error: 拒绝启动无界面模式"), std::string::npos) << log;
  EXPECT_NE(log.find("配置文件 " + file + " " + c.where), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret-value"), std::string::npos) << "the password was logged";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "serve-token"));
}

// On loopback too: a password that was set must not silently go.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeConfigRefusal,
    ::testing::Values(
        RefusalCase{"PasswordLine", "douyin_cookie =\n[serve]\nserve_password s3cret-value\n",
                    {"--listen", "127.0.0.1:0"}, "第 3 行（[serve] serve_password）"},
        RefusalCase{"ServeHeader", "douyin_cookie =\n[serve\nserve_password = s3cret-value\n",
                    {"--listen", "127.0.0.1:0"}, "第 2 行（[serve] 段）"},
        // Without --listen the port comes from the file.
        RefusalCase{"PortLine", "douyin_cookie =\nhttp_listen_port 18075\n", {}, "第 2 行（http_listen_port）"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
