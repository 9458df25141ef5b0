#pragma once

#include <string>

#include "core/config/config.h"
#include "core/error.h"

namespace ombrix::config {

// Writes `settings` as the [storage] section of the config.ini at `path` (made when
// missing), leaving every other line of the file as it is, and puts them into the
// process-wide record. Refused, the file untouched, when a value cannot be written so
// that it reads back the same (a streamer name with a comma, a line break, or a ";"
// after a blank).
[[nodiscard]] Status saveStorageSettings(const StorageSettings& settings, const std::string& path);

}  // namespace ombrix::config
