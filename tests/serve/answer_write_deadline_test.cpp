// The server's deadline on a piece of an answer, on a real connection over loopback to a
// peer that never reads: the write gives up at the deadline, long before a single wait to
// send would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "frontends/serve/bounded_server.h"

namespace ombrix::serve {
namespace {

using namespace std::chrono_literals;

TEST(AnswerWriteDeadline, AWriteToAPeerThatNeverReadsEndsAtTheDeadline) {
  // Each single wait to send may take a minute: only the deadline ends the write soon.
  BoundedServer server({{5s, 60s, {64 * 1024, 100}}, 5s, 5s, 16, 16, 4, 1s, 1 << 20});
  std::atomic<bool> failed{false};
  server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
      const std::string frame(256 * 1024, 'e');
      AnswerWriteDeadline deadline(1s);
      if (sink.write(frame.data(), frame.size())) return true;
      failed = true;
      return false;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { (void)server.serve(); });

  // A small receive window, so that the answer soon fills what the system buffers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int small = 4096;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

  for (int i = 0; i < 300 && !failed; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(failed) << "the write still waited after 30 s";

  ::close(fd);
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace ombrix::serve
