#include "core/app/log_tail.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/utf8_path.h"

namespace ombrix {

namespace {

namespace fs = std::filesystem;

// The application log being written: of the app_YYYYMMDD.log files, the one written last
// (the names alone mislead once the zone changed: a day's name may lie ahead of today).
std::string newestLogName(const std::string& folder) {
  std::string newest;
  fs::file_time_type newestTime{};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(platform::utf8Path(folder), error)) {
    std::string name = platform::utf8String(entry.path().filename());
    if (name.size() != 16 || name.rfind("app_", 0) != 0 || name.substr(12) != ".log") continue;
    std::error_code timeError;
    auto written = entry.last_write_time(timeError);
    if (timeError) continue;
    if (newest.empty() || written > newestTime || (written == newestTime && name > newest)) {
      newest = name;
      newestTime = written;
    }
  }
  return newest;
}

}  // namespace

LogTail readLogTail(const std::string& folder, const std::string& file, std::uint64_t offset,
                    std::uint64_t maxBytes) {
  LogTail tail;
  tail.file = newestLogName(folder);
  if (tail.file.empty()) return tail;
  const fs::path path = platform::utf8Path(folder) / platform::utf8Path(tail.file);
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  if (error) return tail;

  std::uint64_t from = offset;
  if (file != tail.file || offset > size) {
    tail.restarted = true;
    from = size > maxBytes ? size - maxBytes : 0;
  } else if (size - offset > maxBytes) {
    // Far behind: only the newest part is worth showing.
    tail.restarted = true;
    from = size - maxBytes;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return tail;
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(static_cast<std::size_t>(size - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));

  std::size_t begin = 0;
  // Cut into the file: the first line is only the end of one.
  if (tail.restarted && from > 0) {
    auto first = text.find('\n');
    begin = first == std::string::npos ? text.size() : first + 1;
  }
  std::size_t end = text.rfind('\n');
  if (end == std::string::npos || end < begin) {
    tail.offset = from + begin;
    return tail;
  }
  for (std::size_t at = begin; at <= end;) {
    std::size_t stop = text.find('\n', at);
    std::string line = text.substr(at, stop - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    tail.lines.push_back(std::move(line));
    at = stop + 1;
  }
  tail.offset = from + end + 1;
  return tail;
}

}  // namespace ombrix
