#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_io.h"

namespace ombrix::test {

// A small SMTP server on 127.0.0.1 at a free port (EHLO, AUTH PLAIN, MAIL FROM,
// RCPT TO, DATA, QUIT), one session at a time on its own thread; it keeps what each
// session delivered. Plain text only: no STARTTLS.
class SmtpReceiver {
 public:
  struct Mail {
    std::string authorization;  // AUTH PLAIN's decoded "authzid\0user\0password", if sent
    std::string from;           // MAIL FROM's path, without the angle brackets
    std::vector<std::string> to;
    std::string data;  // the message as received, dot-stuffing undone, CRLF lines
  };

  // `refuseRecipients`: every RCPT TO is answered 550.
  explicit SmtpReceiver(bool refuseRecipients = false);
  ~SmtpReceiver();
  SmtpReceiver(const SmtpReceiver&) = delete;
  SmtpReceiver& operator=(const SmtpReceiver&) = delete;

  [[nodiscard]] std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  // Waits until `n` mails have been accepted (DATA ended); false when `bound` passed first.
  bool waitFor(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(60));
  [[nodiscard]] std::vector<Mail> mails();

 private:
  void serve();
  void session(platform::SocketHandle socket);

  const bool refuseRecipients_;
  platform::SocketHandle listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Mail> mails_;  // guarded by mutex_
  std::thread thread_;       // last: joined before the rest goes
};

}  // namespace ombrix::test
