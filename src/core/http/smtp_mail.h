#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace ombrix::http {

// One mail handed to an SMTP server: the envelope and the message as it goes on the
// wire (header lines, a blank line, the body; lines end in CRLF).
struct MailSubmission {
  std::string url;  // smtp://host[:port] (STARTTLS when the server offers it) or smtps://
  std::string user;      // empty: no login
  std::string password;  // never logged
  std::string from;      // bare address, the envelope's sender
  std::vector<std::string> to;
  std::string message;
};

struct MailOptions {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Polled while the exchange runs; true abandons it.
  std::function<bool()> cancelled;
};

// Sends the mail through the server with libcurl (a fresh handle per mail), the
// [network] CA file and connect-to entries applied as for HTTP. A login over smtp:// to
// a host other than loopback requires STARTTLS, so the password never travels in the
// clear. The error says what failed, never the password.
[[nodiscard]] Status sendMail(const MailSubmission& mail, const MailOptions& options = {});

}  // namespace ombrix::http
