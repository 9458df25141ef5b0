#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

// Whether the volume of `path` has at least `bytesRequired` free bytes for this user
// (exactly that many is enough); true as well when the free space cannot be read.
// Logs what it found. Stateless; callable from any thread.
[[nodiscard]] bool checkDiskSpace(const std::string& path, std::int64_t bytesRequired);

}  // namespace ombrix
