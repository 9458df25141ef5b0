#include "platform/process_table_posix.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ombrix::platform {

std::vector<ProcessRow> readProcessTable() {
  std::vector<ProcessRow> rows;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // The fields after the command name, which may itself hold spaces and parentheses:
    // ") S PPID PGRP SESSION TTY TPGID FLAGS MINFLT CMINFLT MAJFLT CMAJFLT UTIME STIME CUTIME CSTIME"
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 4));
    ProcessRow row;
    long long skip = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
    if (!(rest >> row.parent >> row.group)) continue;
    for (int i = 0; i < 8 && rest >> skip; ++i) {  // SESSION .. CMAJFLT
    }
    if (!(rest >> utime >> stime >> cutime >> cstime)) continue;
    row.pid = std::atoi(name.c_str());
    row.ownTicks = utime + stime;
    row.collectedTicks = cutime + cstime;
    rows.push_back(row);
  }
  return rows;
}

double ticksPerSecond() {
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return ticks;
}

}  // namespace ombrix::platform
