#include "frontends/serve/request_head.h"

namespace ombrix::serve {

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
      ++seen_;
      length_ = seen_ - skipped_;
      return state_ = State::kComplete;
    }
    // A bare LF line is no end of the head for the library either: it skips it.
    ++lines_;
    if (lines_ - 1 > limits_.maxFields) return state_ = State::kTooLarge;
  }
  return state_;
}

}  // namespace ombrix::serve
