#pragma once

#include <vector>

namespace ombrix::platform {

// One running process as /proc/<pid>/stat shows it.
struct ProcessRow {
  int pid = 0;
  int parent = 0;
  int group = 0;
  // utime + stime, and cutime + cstime: the CPU of its children it has collected.
  long long ownTicks = 0;
  long long collectedTicks = 0;
};

// Every running process now. A process that ends while it is read is left out.
[[nodiscard]] std::vector<ProcessRow> readProcessTable();

// Clock ticks per second, the unit of the tick counts.
[[nodiscard]] double ticksPerSecond();

}  // namespace ombrix::platform
