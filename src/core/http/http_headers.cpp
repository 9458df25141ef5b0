/*
 * Reads the head of an HTTP answer line by line and brings header names and values into the forms
 * the client works with. ResponseHead takes the lines in the order they arrive: a status line
 * starts an answer afresh, header lines add to it, and a blank line ends it. A status of 0 means
 * no usable status line has come yet, and other lines are then ignored. The collected lines keep
 * their order and spelling until joinHeaders merges them under canonical names.
 */
#include "core/http/http_headers.h"

namespace ombrix::http {
namespace {

// The result is a view into `text` and must not outlive it. Blanks include CR and LF, so a line
// may be passed with its line ending.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// Plain ASCII arithmetic, so the result does not depend on the locale and bytes above 127 pass
// unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isHeaderToken(std::string_view text) {
  if (text.empty()) return false;
  // The symbols HTTP allows in a token besides letters and digits; a space, a colon or a control
  // character makes the text unfit as a name.
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    kSymbols.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool isSafeHeaderValue(std::string_view text) {
  // The length 3 is needed: without it the set would end at its NUL, and NUL would not be searched
  // for. A CR or LF inside a value would end the header line early.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool startOfWord = true;
  for (char& c : out) {
    c = startOfWord ? upper(c) : lower(c);
    // Each dash makes the next character a capital: "content-TYPE" becomes "Content-Type", but
    // "ETag" becomes "Etag", so lookups must use this form.
    startOfWord = c == '-';
  }
  return out;
}

std::map<std::string, std::string> joinHeaders(const HeaderLines& lines) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : lines) {
    // try_emplace leaves an existing entry alone, so repeats are appended in arrival order, even
    // when their names differ in case: "a=1" and then "b=2" give "a=1;b=2".
    auto [it, inserted] = out.try_emplace(canonicalHeaderName(name), value);
    if (!inserted) {
      it->second += ';';
      it->second += value;
    }
  }
  return out;
}

std::string_view standardReason(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // An unlisted code gives an empty phrase. The other views point at string literals and stay
    // valid for good.
    default: return {};
  }
}

void ResponseHead::addLine(std::string_view line) {
  // Tested before anything else, so the final answer after an interim one, or after an earlier
  // complete head, replaces what was gathered.
  if (line.rfind("HTTP/", 0) == 0) {
    startAnswer(line);
    return;
  }
  if (status_ == 0) return;  // nothing belongs to an answer before its status line
  if (trim(line).empty()) {
    // After a 103 the head stays incomplete; after a 200 or a 404 it is done.
    complete_ = status_ >= 200;  // an interim answer's head ends here, the real one follows
    return;
  }
  // front() needs a non-empty line, which the blank-line check above ensures. With no header to
  // continue, an indented line is read as an ordinary one.
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // An obsolete folded line continues the previous value.
    headers_.back().second += ' ';
    // Any indentation shrinks to the one space added before: "a" continued by "   b" gives "a b".
    headers_.back().second += trim(line);
    return;
  }
  const auto colon = line.find(':');
  // A line without a colon, or with nothing before it, is dropped. Only the first colon splits, so
  // an address in a value keeps its own.
  if (colon == std::string_view::npos || colon == 0) return;
  headers_.emplace_back(std::string(trim(line.substr(0, colon))),
                        std::string(trim(line.substr(colon + 1))));
}

void ResponseHead::startAnswer(std::string_view statusLine) {
  // Cleared before parsing, so a malformed status line leaves status 0 and its headers are not
  // credited to the previous answer.
  status_ = 0;
  reason_.clear();
  headers_.clear();
  complete_ = false;

  // "HTTP/1.1 200 OK", "HTTP/2 200": version, three digits, optional reason phrase.
  std::string_view rest = statusLine.substr(statusLine.find(' ') == std::string_view::npos
                                                ? statusLine.size()
                                                : statusLine.find(' ') + 1);
  int code = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
    code = code * 10 + (rest[digits] - '0');
    ++digits;
  }
  // Fewer than three digits, as in "HTTP/1.1 20", is no status.
  if (digits != 3) return;
  status_ = code;
  reason_ = std::string(trim(rest.substr(digits)));
  // HTTP/2 sends no phrase, so the standard one stands in; for an unlisted code it stays empty.
  if (reason_.empty()) reason_ = std::string(standardReason(code));
}

}  // namespace ombrix::http
