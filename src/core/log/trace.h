#pragma once

#include <string>

namespace ombrix::log {

// Appends one start-up trace line "[YYYY-MM-DD hh:mm:ss.mmm] text" to `path`, flushed to
// disk. Opens and closes the file each time so it needs no logging machinery; a line
// that cannot be written is lost silently. Called only from the entry's thread.
void debugWrite(const std::string& path, const std::string& text);

}  // namespace ombrix::log
