#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// What the page's log tab reads of the application log: the last lines of the file
// being written, then the lines added since.
struct LogTail {
  std::string file;          // the file's name (app_YYYYMMDD.log); empty: no log yet
  std::uint64_t offset = 0;  // where the next read goes on from
  bool restarted = false;    // not a continuation: another file, or it was cut short
  std::vector<std::string> lines;
};

// Reads the application log of `folder` written last. With `file` naming it and `offset`
// within it, the whole lines written from `offset` on (at most `maxBytes`, the newest);
// otherwise the last `maxBytes` of it, from the first whole line. A line not yet ended
// is left for the next read.
[[nodiscard]] LogTail readLogTail(const std::string& folder, const std::string& file, std::uint64_t offset,
                                  std::uint64_t maxBytes);

}  // namespace ombrix
