/*
 * Runs the built program as a child of the test, by way of a /bin/sh line that sets the folder,
 * the limit and the redirections. For serve mode the child stays up: the address line on its
 * standard output yields the port, so waitUntilListening has to succeed before client or authority
 * is of use. For a single command the output is read to its end and then the exit status is
 * collected.
 */
#include "serve/support/serve_process.h"

#include <csignal>
#include <chrono>
#include <stdexcept>

#include "support/temp_dir.h"

namespace ombrix::test {

namespace {

using namespace std::chrono_literals;

// Only a safety net for a broken build: the program listens in well under a second.
constexpr auto kStartDeadline = 90s;

// Single quotes keep the shell from expanding anything. A quote inside the text closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

ServeProcess::ServeProcess(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                           const std::string& stderrName, std::optional<int> descriptorLimit)
    : workDir_(workDir), stderrFile_(workDir / stderrName) {
  std::string line = "cd " + quoted(workDir.string()) + " && ";
  if (descriptorLimit) line += "ulimit -n " + std::to_string(*descriptorLimit) + " && ";
  // exec replaces the shell with the program, so pid() and the signals of stopWith concern the
  // program itself. The limit set by ulimit survives the exec.
  line += "exec " +
                     quoted(std::string(OMBRIX_BINARY_DIR) + "/ombrix-recorder") + " serve";
  for (const auto& a : args) line += " " + quoted(a);
  line += " 2>" + quoted(stderrFile_.string());
  platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", line};
  options.stdoutTo = platform::Output::kPipe;
  auto child = platform::ChildProcess::spawn(options);
  if (!child) throw std::runtime_error(child.error().message());
  stdout_ = child->takeStdout();
  child_.emplace(std::move(child).value());
}

ServeProcess::~ServeProcess() {
  if (child_ && !child_->exitStatus()) child_->killAndWait();
}

bool ServeProcess::waitUntilListening() {
  const std::string prefix = "Ombrix serve: http://";
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = platform::waitReadable(stdout_, nullptr, 200ms);
    if (ready != platform::Readiness::kReadable) continue;
    char buf[4096];
    auto n = stdout_.readSome(buf, sizeof buf);
    // End of output before the address line means that the program has ended or closed its output,
    // so waiting on is pointless.
    if (!n || n.value() == 0) return false;
    text.append(buf, n.value());
    std::size_t at = text.find(prefix);
    std::size_t end = at == std::string::npos ? at : text.find('\n', at);
    // The line may arrive in pieces; without its newline the port could be cut short, 80 instead
    // of 8080.
    if (end == std::string::npos) continue;
    std::string url = text.substr(at + prefix.size(), end - at - prefix.size());
    port_ = std::stoi(url.substr(url.rfind(':') + 1));
    return true;
  }
  return false;
}

int ServeProcess::pid() const { return child_->pid(); }

std::string ServeProcess::token() const { return readText(workDir_ / "data" / "serve-token"); }

std::string ServeProcess::stderrText() const { return readText(stderrFile_); }

platform::ExitStatus ServeProcess::stopWith(int signal) {
  ::kill(child_->pid(), signal);
  return child_->wait();
}

platform::ExitStatus ServeProcess::wait() { return child_->wait(); }

httplib::Client ServeProcess::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_connection_timeout(10);
  c.set_read_timeout(30);
  return c;
}

CommandResult runCommand(const std::filesystem::path& workDir, const std::vector<std::string>& args) {
  std::string line = "cd " + quoted(workDir.string()) + " && exec " +
                     quoted(std::string(OMBRIX_BINARY_DIR) + "/ombrix-recorder");
  for (const auto& a : args) line += " " + quoted(a);
  line += " 2>/dev/null";
  platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", line};
  options.stdoutTo = platform::Output::kPipe;
  auto child = platform::ChildProcess::spawn(options);
  if (!child) throw std::runtime_error(child.error().message());
  platform::PipeEnd out = child->takeStdout();
  CommandResult result;
  char buf[4096];
  // Reading to the end comes before the wait: a child that fills the pipe would block on its write
  // and never exit.
  for (;;) {
    auto n = out.readSome(buf, sizeof buf);
    if (!n || n.value() == 0) break;
    result.out.append(buf, n.value());
  }
  result.status = child->wait();
  return result;
}

}  // namespace ombrix::test
