#pragma once

#include <map>
#include <optional>

namespace ombrix::platform {

// Every running process by its parent's id, as a Toolhelp snapshot lists them, keeping
// only the links that can be true: Windows keeps the id of a parent that has ended, and
// gives ids out again soon, so a process listed under an id that now names a younger
// process is not that process's child. Processes that cannot be asked when they started
// are left out. nullopt when no snapshot can be taken.
[[nodiscard]] std::optional<std::multimap<int, int>> childrenByParent();

}  // namespace ombrix::platform
