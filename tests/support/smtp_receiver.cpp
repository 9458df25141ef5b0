/*
 * Answers SMTP clients from a background thread and keeps their mails for the test thread to
 * inspect. serve() accepts a connection and runs session() on it to its end; session() pulls lines
 * through LineReader, fills one Mail from the commands and appends it to mails_ once DATA is
 * complete. The two threads share mails_ under mutex_, with changed_ waking waitFor(), and the
 * stopping_ flag, which the idle loops look at about every 100 ms.
 */
#include "support/smtp_receiver.h"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

#include "platform/listen_socket.h"
#include "platform/loopback_listener.h"

namespace ombrix::test {

namespace {

using namespace std::chrono_literals;

std::string decodeBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte per trailing '=' is cut off:
  // "AHUAcA==" gives n = 6, less 2, which leaves the 4 bytes NUL, u, NUL, p.
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Only `line` is folded, so `upper` must already be in capitals.
bool startsWithFolded(const std::string& line, const std::string& upper) {
  if (line.size() < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != upper[i]) return false;
  }
  return true;
}

// What follows the '>' is ignored: "MAIL FROM:<a@b> SIZE=10" gives "a@b". An empty "<>" and a line
// without brackets both give an empty string.
std::string pathIn(const std::string& line) {
  const auto open = line.find('<');
  const auto close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

// Lines of one connection, read with a time limit so that a stop is prompt.
class LineReader {
 public:
  LineReader(platform::SocketHandle socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

  // The next line without its CRLF; false when the peer went or the server stops.
  bool next(std::string& line) {
    for (;;) {
      // One read can bring several lines or part of one, so the buffer is searched before the
      // socket is read again, and the rest stays for the next call.
      if (auto end = buffer_.find("\r\n"); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (stopping_) return false;
      const platform::SocketWait wait = platform::waitReadable(socket_, 100ms);
      if (wait == platform::SocketWait::kTimeout) continue;
      if (wait == platform::SocketWait::kFailed) return false;
      char chunk[4096];
      const std::ptrdiff_t n = platform::receiveSome(socket_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  platform::SocketHandle socket_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

void say(platform::SocketHandle socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const std::ptrdiff_t n = platform::sendSome(socket, text.data() + sent, text.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

SmtpReceiver::SmtpReceiver(bool refuseRecipients) : refuseRecipients_(refuseRecipients) {
  auto listener = platform::listenOnLoopback(8);
  if (!listener) throw std::runtime_error(listener.error().message());
  listener_ = listener->socket;
  port_ = listener->port;
  // Started last, since serve() uses listener_ at once.
  thread_ = std::thread([this] { serve(); });
}

SmtpReceiver::~SmtpReceiver() {
  stopping_ = true;
  // Joined before the listener closes, because serve() may still be waiting on it.
  if (thread_.joinable()) thread_.join();
  platform::closeSocket(listener_);
}

void SmtpReceiver::serve() {
  while (!stopping_) {
    if (platform::waitReadable(listener_, 100ms) != platform::SocketWait::kReady) continue;
    const platform::Accepted accepted = platform::acceptConnection(listener_);
    if (accepted.kind != platform::Accepted::Kind::kConnection) continue;
    session(accepted.socket);
    platform::closeSocket(accepted.socket);
  }
}

void SmtpReceiver::session(platform::SocketHandle socket) {
  LineReader reader(socket, stopping_);
  Mail mail;
  say(socket, "220 127.0.0.1 ESMTP test\r\n");
  std::string line;
  while (reader.next(line)) {
    if (startsWithFolded(line, "EHLO") || startsWithFolded(line, "HELO")) {
      say(socket, "250-127.0.0.1\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
    } else if (startsWithFolded(line, "AUTH PLAIN")) {
      // 11 is the length of "AUTH PLAIN " with its space. A client that puts no response on that
      // line gets an empty 334 challenge and sends it on the next.
      std::string response = line.size() > 11 ? line.substr(11) : "";
      if (response.empty()) {
        say(socket, "334 \r\n");
        if (!reader.next(response)) return;
      }
      mail.authorization = decodeBase64(response);
      say(socket, "235 2.7.0 Authentication successful\r\n");
    } else if (startsWithFolded(line, "MAIL FROM:")) {
      mail.from = pathIn(line);
      say(socket, "250 2.1.0 Ok\r\n");
    } else if (startsWithFolded(line, "RCPT TO:")) {
      if (refuseRecipients_) {
        say(socket, "550 5.1.1 No such user here\r\n");
      } else {
        mail.to.push_back(pathIn(line));
        say(socket, "250 2.1.5 Ok\r\n");
      }
    } else if (startsWithFolded(line, "DATA")) {
      say(socket, "354 End data with <CR><LF>.<CR><LF>\r\n");
      std::string data;
      std::string dataLine;
      for (;;) {
        // A connection lost here leaves nothing in mails_.
        if (!reader.next(dataLine)) return;
        // Tested before the dot is stripped: a text line "." arrives as "..", which would end the
        // mail if it were unstuffed first.
        if (dataLine == ".") break;
        if (!dataLine.empty() && dataLine[0] == '.') dataLine.erase(0, 1);
        data += dataLine + "\r\n";
      }
      mail.data = std::move(data);
      say(socket, "250 2.0.0 Ok: queued\r\n");
      {
        // The client gets its 250 before the mail is stored, so a test has to go through waitFor()
        // before it reads mails().
        std::lock_guard lock(mutex_);
        mails_.push_back(mail);
      }
      changed_.notify_all();
      mail = Mail{};
    } else if (startsWithFolded(line, "RSET")) {
      mail = Mail{};
      say(socket, "250 2.0.0 Ok\r\n");
    } else if (startsWithFolded(line, "QUIT")) {
      say(socket, "221 2.0.0 Bye\r\n");
      return;
    } else {
      say(socket, "502 5.5.2 Command not recognized\r\n");
    }
  }
}

bool SmtpReceiver::waitFor(std::size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // Counts all mails since construction, not new ones, so it returns at once when `n` are already
  // there.
  return changed_.wait_for(lock, bound, [&] { return mails_.size() >= n; });
}

std::vector<SmtpReceiver::Mail> SmtpReceiver::mails() {
  std::lock_guard lock(mutex_);
  return mails_;
}

}  // namespace ombrix::test
