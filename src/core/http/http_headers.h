#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::http {

// Header lines in the order they came, names as sent.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// "content-type" -> "Content-Type": the first letter and each letter after '-' upper
// case, every other letter lower case.
[[nodiscard]] std::string canonicalHeaderName(std::string_view name);

// RFC 9110 token characters: what a method or a header name may consist of.
[[nodiscard]] bool isHeaderToken(std::string_view text);

// A value with a line break would smuggle a header of its own into the request.
[[nodiscard]] bool isSafeHeaderValue(std::string_view text);

// One entry per canonical name; values of a name that occurs more than once are joined
// with ";" in the order they arrived.
[[nodiscard]] std::map<std::string, std::string> joinHeaders(const HeaderLines& lines);

// The standard reason phrase of a status code ("OK" for 200); empty for unknown codes.
[[nodiscard]] std::string_view standardReason(int code);

// Builds the head of one answer from the lines curl's header callback hands over. An
// interim answer (1xx) is replaced by the one that follows it.
class ResponseHead {
 public:
  // One line, with or without its CR LF.
  void addLine(std::string_view line);

  // 0 until a status line has been seen.
  [[nodiscard]] int status() const { return status_; }
  // The reason phrase as sent, or the standard one when the answer had none (HTTP/2).
  [[nodiscard]] const std::string& reason() const { return reason_; }
  [[nodiscard]] const HeaderLines& headers() const { return headers_; }
  // True once the blank line ending a final (non-1xx) answer's head has been seen.
  [[nodiscard]] bool complete() const { return complete_; }

 private:
  void startAnswer(std::string_view statusLine);

  int status_ = 0;
  std::string reason_;
  HeaderLines headers_;
  bool complete_ = false;
};

}  // namespace ombrix::http
