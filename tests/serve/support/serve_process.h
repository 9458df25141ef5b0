#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/process.h"

namespace ombrix::test {

// The real program in serve mode, started from `workDir` (its config.ini and data
// folder) with standard error in workDir/<stderrName>; with `descriptorLimit` set, under
// that limit on open descriptors (soft and hard alike).
class ServeProcess {
 public:
  ServeProcess(const std::filesystem::path& workDir, const std::vector<std::string>& args,
               const std::string& stderrName = "serve-stderr.txt",
               std::optional<int> descriptorLimit = std::nullopt);
  ~ServeProcess();  // kills it when still running
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // Waits for the address line; false when the program ended (or never said it).
  [[nodiscard]] bool waitUntilListening();

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int pid() const;
  // The token from data/serve-token.
  [[nodiscard]] std::string token() const;
  [[nodiscard]] std::string stderrText() const;

  // Sends `signal` and waits for the exit.
  platform::ExitStatus stopWith(int signal);
  // Waits for an exit on its own.
  platform::ExitStatus wait();

  // A client for the server's port.
  [[nodiscard]] httplib::Client client() const;

 private:
  std::filesystem::path workDir_;
  std::filesystem::path stderrFile_;
  std::optional<platform::ChildProcess> child_;
  platform::PipeEnd stdout_;
  int port_ = 0;
};

// The real program with `args` (a command), run from `workDir` to its end; its exit
// status and standard output.
struct CommandResult {
  platform::ExitStatus status;
  std::string out;
};
CommandResult runCommand(const std::filesystem::path& workDir, const std::vector<std::string>& args);

}  // namespace ombrix::test
