// A crowd of request heads sent a byte a second (slowloris) against the real program in
// serve mode: the page loads every time while the crowd stays connected, whether it
// comes from the page's own address or from others.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "serve/support/dripping_heads.h"
#include "serve/support/idle_flood.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCrowd = 200;
constexpr int kPageLoads = 30;

TEST(ServeSlowHeads, ThePageLoadsWhileACrowdSendsHeadsAByteASecond) {
  struct Case {
    const char* what;
    std::vector<std::string> from;
  } cases[] = {
      {"the crowd on the page's own address", {"127.0.0.1"}},
      {"the crowd on four other addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
    test::ServeProcess server(dir.path(), {"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();

    test::DrippingHeads crowd(server.port(), "GET / HTTP/1.1\r\nHost: " + server.authority() + "\r\nX-Slow: ", c.from,
                              kCrowd);
    std::atomic<bool> stop{false};
    std::atomic<int> drips{0};
    std::atomic<int> mostHeld{0};
    std::thread dripper([&] {
      while (!stop) {
        (void)crowd.drip();
        mostHeld = std::max(mostHeld.load(), test::openDescriptors(server.pid()));
        ++drips;
        // The crowd's pace: a byte a second on each connection.
        for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(100ms);
      }
    });
    // The crowd has sent more than its first bytes.
    for (int i = 0; i < 600 && drips < 3; ++i) std::this_thread::sleep_for(100ms);

    int loaded = 0;
    for (int i = 0; i < kPageLoads; ++i) {
      auto client = server.client();
      client.set_connection_timeout(10);
      client.set_read_timeout(10);
      auto page = client.Get("/");
      if (page && page->status == 200 && page->body.find("ombrix-token") != std::string::npos) ++loaded;
    }
    stop = true;
    dripper.join();
    EXPECT_EQ(loaded, kPageLoads);
    // The crowd was held meanwhile: far more connections than the program's own descriptors.
    RecordProperty("most_descriptors", std::to_string(mostHeld.load()));
    EXPECT_GE(mostHeld.load(), 64);
  }
}

}  // namespace
}  // namespace ombrix
