// Request heads past their limits against the real program in serve mode: a head that
// never ends, by one long line or by endless lines, and one with too many fields, is
// refused with 431 once it passes the limit, before the rest of it is read; a crowd of
// them leaves the program's memory as it was, and the page still loads.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "serve/support/raw_connection.h"
#include "serve/support/serve_process.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPiece = 16 * 1024;
// Far past the limit, and more than the program may drop after its answer, so that a
// program that read it all would hold it.
constexpr std::size_t kMostSent = 32u << 20;

// What comes after the start of a head: the same piece again and again.
struct Endless {
  std::string start;
  std::string piece;
};

Endless oneLongLine(const std::string& host) {
  return {"GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Long: ", std::string(kPiece, 'a')};
}

Endless endlessLines(const std::string& host) {
  std::string lines;
  while (lines.size() < kPiece) lines += "X-Field: value\r\n";
  return {"GET / HTTP/1.1\r\nHost: " + host + "\r\n", lines};
}

Endless endlessRequestLine(const std::string&) { return {"GET /", std::string(kPiece, 'a')}; }

// Sends `head` on `connection`, without blocking, until the server answers or stops
// reading, or `most` bytes are sent; then what the server sends until it closes.
std::string pushUntilAnswered(test::RawConnection& connection, const Endless& head, std::size_t most) {
  std::string pending = head.start;
  std::size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (sent < most && std::chrono::steady_clock::now() < deadline) {
    pollfd p{connection.fd(), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) break;
    if (pending.empty()) pending = head.piece;
    ssize_t n = ::send(connection.fd(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) break;
    pending.erase(0, static_cast<std::size_t>(n));
    sent += static_cast<std::size_t>(n);
  }
  return connection.receiveUntilClosed(60s);
}

class RequestHeadLimits : public ::testing::Test {
 protected:
  RequestHeadLimits() {
    test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n");
    server_ = std::make_unique<test::ServeProcess>(dir_.path(), std::vector<std::string>{"--listen", "127.0.0.1:0"});
  }

  [[nodiscard]] bool pageLoads() const {
    auto client = server_->client();
    auto page = client.Get("/");
    return page && page->status == 200 && page->body.find("ombrix-token") != std::string::npos;
  }

  test::TempDir dir_;
  std::unique_ptr<test::ServeProcess> server_;
};

TEST_F(RequestHeadLimits, HeadsPastTheLimitsAreRefusedWith431) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  const std::string host = server_->authority();
  std::string fields = "GET / HTTP/1.1\r\nHost: " + host + "\r\n";
  for (int i = 0; i < 101; ++i) fields += "X-Field-" + std::to_string(i) + ": v\r\n";
  fields += "\r\n";
  // 100 fields in 64 KB, each line within the 8 KB the HTTP library takes.
  std::string full = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
  for (int i = 0; i < 98; ++i) full += "X-Field-" + std::to_string(i) + ": " + std::string(600, 'v') + "\r\n";
  full += "\r\n";
  ASSERT_LE(full.size(), 64u * 1024);

  struct Case {
    const char* what;
    Endless head;
    std::size_t most;
    int status;
  } cases[] = {
      {"one header line without an end", oneLongLine(host), kMostSent, 431},
      {"header lines without an end", endlessLines(host), kMostSent, 431},
      {"a request line without an end", endlessRequestLine(host), kMostSent, 431},
      {"101 fields", {fields, ""}, fields.size(), 431},
      {"100 fields in 64 KB", {full, ""}, full.size(), 200},
      {"empty lines before the request line", {"\r\n\r\nGET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", ""}, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawConnection connection(server_->port());
    std::string answer = c.most == 0 ? (connection.send(c.head.start), connection.receiveUntil("\r\n\r\n", 60s))
                                     : pushUntilAnswered(connection, c.head, c.most);
    EXPECT_EQ(test::RawConnection::statusOf(answer), c.status) << answer.substr(0, 200);
  }
  EXPECT_TRUE(pageLoads());
}

TEST_F(RequestHeadLimits, ACrowdOfEndlessHeadsLeavesTheMemoryAsItWas) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  ASSERT_TRUE(pageLoads());
  const int pid = server_->pid();
  const long long before = test::statusKb(pid, "VmHWM");

  // All at once, from one thread: each connection sends a piece whenever it can.
  constexpr std::size_t kCrowd = 32;
  const Endless head = oneLongLine(server_->authority());
  struct Peer {
    std::unique_ptr<test::RawConnection> connection;
    std::string pending;
    std::size_t sent = 0;
    bool done = false;
    std::string answer;
  };
  std::vector<Peer> crowd(kCrowd);
  for (auto& p : crowd) {
    p.connection = std::make_unique<test::RawConnection>(server_->port());
    p.pending = head.start;
  }
  auto deadline = std::chrono::steady_clock::now() + 120s;
  for (std::size_t open = kCrowd; open > 0 && std::chrono::steady_clock::now() < deadline;) {
    std::vector<pollfd> polled;
    for (auto& p : crowd) polled.push_back({p.connection->fd(), static_cast<short>(p.done ? 0 : POLLIN | POLLOUT), 0});
    if (::poll(polled.data(), polled.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < kCrowd; ++i) {
      Peer& p = crowd[i];
      if (p.done || polled[i].revents == 0) continue;
      bool answered = (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      if (!answered) {
        if (p.pending.empty()) p.pending = head.piece;
        ssize_t n = ::send(p.connection->fd(), p.pending.data(), p.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          p.pending.erase(0, static_cast<std::size_t>(n));
          p.sent += static_cast<std::size_t>(n);
        }
        answered = n < 0 || p.sent >= kMostSent;
      }
      if (!answered) continue;
      p.done = true;
      --open;
    }
  }
  std::size_t refused = 0;
  std::size_t mostSent = 0;
  for (auto& p : crowd) {
    ASSERT_TRUE(p.done) << "a head was still being read after two minutes";
    mostSent = std::max(mostSent, p.sent);
    if (test::RawConnection::statusOf(p.connection->receiveUntilClosed(60s)) == 431) ++refused;
  }
  const long long after = test::statusKb(pid, "VmHWM");
  RecordProperty("peak_rss_before_kb", std::to_string(before));
  RecordProperty("peak_rss_after_kb", std::to_string(after));
  RecordProperty("most_sent_bytes", std::to_string(mostSent));
  EXPECT_GT(before, 0);
  // 32 heads of 64 KB and their buffers are a few MB; reading them to the end would take
  // about a gigabyte.
  EXPECT_LT(after - before, 64 * 1024) << "peak resident size grew from " << before << " kB to " << after << " kB";
  EXPECT_EQ(refused, kCrowd);
  EXPECT_LT(mostSent, kMostSent) << "the program read a head to the end";
  EXPECT_TRUE(pageLoads());
}

}  // namespace
}  // namespace ombrix
