#include "platform/process_cpu.h"

#include <map>
#include <vector>

#include "platform/process_table_posix.h"

namespace ombrix::platform {

// A child that ended and was collected moves its time into its parent's collected
// figure, so the tree's sum loses nothing when a renderer ends between two readings.
std::optional<double> treeCpuSeconds(int pid) {
  std::multimap<int, const ProcessRow*> children;
  const std::vector<ProcessRow> table = readProcessTable();
  const ProcessRow* root = nullptr;
  for (const ProcessRow& row : table) {
    children.emplace(row.parent, &row);
    if (row.pid == pid) root = &row;
  }
  if (root == nullptr) return std::nullopt;
  long long ticks = 0;
  std::vector<const ProcessRow*> pending{root};
  while (!pending.empty()) {
    const ProcessRow* row = pending.back();
    pending.pop_back();
    ticks += row->ownTicks + row->collectedTicks;
    auto [first, last] = children.equal_range(row->pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return static_cast<double>(ticks) / ticksPerSecond();
}

}  // namespace ombrix::platform
