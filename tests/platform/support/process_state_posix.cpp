#include <signal.h>

#include <fstream>
#include <string>

#include "platform/support/process_state.h"

namespace ombrix::test {

bool processRunning(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The state letter follows the command name, which may itself hold parentheses.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool endedByKill(const platform::ExitStatus& status) { return status.signal == SIGKILL && !status.exitCode; }

}  // namespace ombrix::test
