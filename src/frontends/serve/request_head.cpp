/*
 * Decides where a request's head ends while its bytes are still arriving, and lifts named field
 * lines out of a head's text. The scanner keeps offsets, not bytes, so each scan() needs the same
 * buffer from its start, grown at the end. Once the state is complete or too large, only reset()
 * makes it scan again.
 */
#include "frontends/serve/request_head.h"

namespace ombrix::serve {

namespace {

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowered(a[i]) != lowered(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

void RequestHeadScanner::reset() {
  state_ = State::kIncomplete;
  skipped_ = 0;
  seen_ = 0;
  lineStart_ = 0;
  lines_ = 0;
  length_ = 0;
}

RequestHeadScanner::State RequestHeadScanner::scan(std::string_view bytes) {
  if (state_ != State::kIncomplete) return state_;
  for (; seen_ < bytes.size(); ++seen_) {
    // The empty lines skipped count too: an endless run of them is no cheaper.
    if (seen_ + 1 > limits_.maxBytes) return state_ = State::kTooLarge;
    if (bytes[seen_] != '\n') continue;
    const std::string_view line = bytes.substr(lineStart_, seen_ + 1 - lineStart_);
    const bool empty = line == "\n" || line == "\r\n";
    lineStart_ = seen_ + 1;
    if (empty && lines_ == 0) {
      skipped_ = lineStart_;
      continue;
    }
    if (empty && line.size() == 2) {
      // Returning skips the loop's increment, so the final LF is counted here. For "\r\nGET /
      // HTTP/1.1\r\n\r\n", seen_ becomes 20 and skipped_ is 2, so length_ is 18.
      ++seen_;
      length_ = seen_ - skipped_;
      return state_ = State::kComplete;
    }
    // A bare LF line is no end of the head for the library either: it skips it.
    ++lines_;
    // The request line is no field: with maxFields 2, the fourth line counted is refused.
    if (lines_ - 1 > limits_.maxFields) return state_ = State::kTooLarge;
  }
  return state_;
}

std::vector<std::string> takeFields(std::string& head, std::string_view name) {
  std::vector<std::string> values;
  std::size_t line = head.find('\n');  // the request line stays
  if (line == std::string::npos) return values;
  ++line;
  while (line < head.size()) {
    std::size_t end = head.find('\n', line);
    if (end == std::string::npos) break;
    std::string_view text(head.data() + line, end - line);
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && sameName(text.substr(0, colon), name)) {
      // Copied before the erase, which invalidates text.
      values.emplace_back(trimmed(text.substr(colon + 1)));
      head.erase(line, end + 1 - line);
      // The erase moved the next line to this same offset, so repeated fields are taken in order.
      continue;
    }
    line = end + 1;
  }
  return values;
}

}  // namespace ombrix::serve
