#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::serve {

// Finds the end of a request's head (request line, field lines, the empty line) in bytes
// that arrive piece by piece, as the HTTP library will split it: lines end at LF, and
// the head ends at the first line that is CR LF alone after the request line. Each call
// looks only at the bytes it has not seen, so a head sent a byte at a time costs no more
// than one sent at once. Empty lines before a request line are skipped, as a server
// should (some clients send CR LF after a body).
class RequestHeadScanner {
 public:
  struct Limits {
    std::size_t maxBytes;   // the whole head, its empty lines included
    std::size_t maxFields;  // field lines
  };
  enum class State {
    kIncomplete,
    kComplete,  // length() bytes are the head
    kTooLarge,  // past a limit before its end
  };

  explicit RequestHeadScanner(Limits limits) : limits_(limits) {}

  // A new head begins at the start of the bytes passed next.
  void reset();

  // Looks at `bytes`, the head so far: the bytes passed before and what came since. The
  // empty lines skipped at its start are counted in skipped(), to be dropped.
  State scan(std::string_view bytes);

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] std::size_t length() const { return length_; }
  [[nodiscard]] std::size_t skipped() const { return skipped_; }

 private:
  const Limits limits_;
  State state_ = State::kIncomplete;
  std::size_t skipped_ = 0;    // empty lines before the request line
  std::size_t seen_ = 0;       // bytes looked at
  std::size_t lineStart_ = 0;  // where the current line began
  std::size_t lines_ = 0;      // complete lines: the request line and the fields
  std::size_t length_ = 0;     // once complete
};

// Takes out of `head` (a complete head) the field lines named `name` (in any case) and
// gives their values, without the surrounding blanks.
[[nodiscard]] std::vector<std::string> takeFields(std::string& head, std::string_view name);

}  // namespace ombrix::serve
