// Event streams of pages that never read, against the real program in serve mode: when
// as many are open as the program allows, a new page's stream is admitted and the oldest
// one ends.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "serve/support/raw_connection.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

constexpr int kMostStreams = 8;

TEST(ServeEventStreams, ANewPageTakesThePlaceOfTheOldestStream) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
  test::ServeProcess server(dir.path(), {"--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const std::string request =
      "GET /api/events HTTP/1.1\r\nHost: " + server.authority() + "\r\nX-Ombrix-Token: " + server.token() + "\r\n\r\n";

  // Readers that take the greeting and never read again, opened one after another.
  std::vector<std::unique_ptr<test::RawConnection>> readers;
  for (int i = 0; i < kMostStreams; ++i) {
    readers.push_back(std::make_unique<test::RawConnection>(server.port()));
    ASSERT_TRUE(readers.back()->send(request));
    std::string greeting = readers.back()->receiveUntil(": connected\n\n", 60s);
    ASSERT_EQ(test::RawConnection::statusOf(greeting), 200) << greeting;
    ASSERT_NE(greeting.find(": connected"), std::string::npos) << greeting;
  }

  // One more page: its stream opens.
  test::RawConnection page(server.port());
  ASSERT_TRUE(page.send(request));
  std::string greeting = page.receiveUntil(": connected\n\n", 60s);
  EXPECT_EQ(test::RawConnection::statusOf(greeting), 200) << greeting;
  EXPECT_NE(greeting.find(": connected"), std::string::npos) << greeting;

  // The oldest stream ends (its last chunk), the others stay open.
  std::string oldest = readers.front()->receiveUntil("0\r\n\r\n", 60s);
  EXPECT_NE(oldest.find("0\r\n\r\n"), std::string::npos) << oldest;
  for (std::size_t i = 1; i < readers.size(); ++i) {
    bool closed = false;
    std::string more = readers[i]->receiveWaiting(closed);
    EXPECT_FALSE(closed) << i;
    EXPECT_EQ(more.find("0\r\n\r\n"), std::string::npos) << i << ": " << more;
  }
}

}  // namespace
}  // namespace ombrix
