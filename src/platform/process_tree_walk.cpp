#include "platform/process_tree_walk.h"

#include <set>

namespace ombrix::platform {

std::vector<int> descendantsOutsideGroup(const std::multimap<int, ProcessEntry>& children, int pid) {
  std::vector<int> out;
  std::vector<int> pending{pid};
  // Ids are given out again: a listing may hold a loop, and each process counts once.
  std::set<int> seen{pid};
  while (!pending.empty()) {
    int parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (!seen.insert(it->second.pid).second) continue;
      if (it->second.group != pid) out.push_back(it->second.pid);
      pending.push_back(it->second.pid);
    }
  }
  return out;
}

}  // namespace ombrix::platform
