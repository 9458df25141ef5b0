#pragma once

#include <map>
#include <vector>

namespace ombrix::platform {

// A running process as the per-OS listing sees it; `group` is 0 where there are no
// process groups.
struct ProcessEntry {
  int pid = 0;
  int group = 0;
};

// The descendants of `pid` in a parent → children listing whose group is not `pid`.
[[nodiscard]] std::vector<int> descendantsOutsideGroup(const std::multimap<int, ProcessEntry>& children,
                                                       int pid);

}  // namespace ombrix::platform
