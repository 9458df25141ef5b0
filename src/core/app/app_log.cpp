// The log tab's reads of the application log.
#include "core/app/app.h"
#include "core/utils/program_folders.h"

namespace ombrix {

namespace {

// About the last two thousand lines at a time: enough to see what happened, little to send.
constexpr std::uint64_t kMostBytes = 256 * 1024;

}  // namespace

LogTail App::GetLogTail(const std::string& file, std::uint64_t offset) {
  return readLogTail(utils::logsDirectory(), file, offset, kMostBytes);
}

}  // namespace ombrix
