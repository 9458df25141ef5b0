/*
 * Builds the whole line in memory, appends it with a single write and syncs it; the file handle
 * lives only for the call.
 */
#include "core/log/trace.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/time.h"

namespace ombrix::log {

void debugWrite(const std::string& path, const std::string& text) {
  auto file = platform::WritableFile::openAppend(path, 0666);
  if (!file) return;
  auto now = std::chrono::system_clock::now();
  std::tm tm = platform::localTime(now);
  // The part of the second only: 1700000000123 ms since the epoch leaves 123.
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::string line = fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}] {}\n",
                                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, millis.count(), text);
  Status error;
  (void)file->write(line, error);
  (void)file->sync();
}

}  // namespace ombrix::log
