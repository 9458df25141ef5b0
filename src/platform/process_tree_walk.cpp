#include "platform/process_tree_walk.h"

namespace ombrix::platform {

std::vector<int> descendantsOutsideGroup(const std::multimap<int, ProcessEntry>& children, int pid) {
  std::vector<int> out;
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    int parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (it->second.group != pid) out.push_back(it->second.pid);
      pending.push_back(it->second.pid);
    }
  }
  return out;
}

}  // namespace ombrix::platform
