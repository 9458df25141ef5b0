#include "support/process_tree.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace ombrix::test {

namespace {

// Empty when the process is gone: one that exits between the open and the read fails the
// read (ESRCH), which the stream buffer reports by throwing; the insertion catches that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

std::vector<int> allPids() {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    // Only all-digit names are processes; /proc also holds entries such as "meminfo".
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      out.push_back(std::stoi(name));
    }
  }
  return out;
}

}  // namespace

std::vector<ProcessEntry> listProcesses() {
  // Turns pages into kB: with 4096-byte pages the factor is 4, so 250 pages are 1000 kB.
  static const long pageKb = ::sysconf(_SC_PAGESIZE) / 1024;
  std::vector<ProcessEntry> out;
  for (int pid : allPids()) {
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the
    // fields are counted from the last ')'.
    std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    // Also passes over a process that ended since the listing, whose text is empty.
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;  // f[0] is field 3 (state)
    // f[i] is field i + 3, so 22 entries reach field 24, the last one needed.
    for (std::string field; f.size() < 22 && fields >> field;) f.push_back(field);
    if (f.size() < 22 || f[0] == "Z") continue;
    ProcessEntry e;
    e.pid = pid;
    e.parentPid = std::stoi(f[1]);
    e.cpuTicks = std::stoll(f[11]) + std::stoll(f[12]);  // utime(14) + stime(15)
    e.rssKb = std::stoll(f[21]) * pageKb;                // rss(24), in pages
    out.push_back(e);
  }
  return out;
}

std::vector<ProcessEntry> descendantsOf(int root, const std::vector<ProcessEntry>& all) {
  std::set<int> tree = {root};
  std::vector<ProcessEntry> out;
  // Parents usually come before their children in pid order, but pids wrap: repeat until
  // nothing more joins.
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessEntry& e : all) {
      // The root is in the set from the start, so it is never put out; the first test also keeps a
      // pid from joining twice, which ends the loop. If 30 (parent 40) is listed before 40 (parent
      // root), the first pass takes 40, the second 30, and the third finds nothing.
      if (!tree.contains(e.pid) && tree.contains(e.parentPid)) {
        tree.insert(e.pid);
        out.push_back(e);
        grew = true;
      }
    }
  }
  return out;
}

std::string commandLine(int pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  // Each argument ends in a NUL; dropping the last one avoids a trailing space.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::vector<int> processesWith(const std::string& part) {
  std::vector<int> out;
  for (const ProcessEntry& e : listProcesses()) {
    std::string line = commandLine(e.pid);
    // Kernel threads have an empty command line; without the first test they would match an empty
    // `part`. The calling process is not left out.
    if (!line.empty() && line.find(part) != std::string::npos) out.push_back(e.pid);
  }
  return out;
}

std::string statusField(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = name + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the prefix keeps "Seccomp" from matching the line "Seccomp_filters:".
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
  }
  return {};
}

long long statusKb(int pid, const std::string& name) {
  std::string value = statusField(pid, name);  // "1234 kB"
  return value.empty() ? 0 : std::atoll(value.c_str());
}

long long pssKb(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    // The colon passes over lines such as "Pss_Anon:"; atoll skips the blanks before the number.
    if (line.rfind("Pss:", 0) == 0) return std::atoll(line.c_str() + 4);
  }
  return 0;
}

TreeSampler::TreeSampler(Options options) : options_(options), thread_([this] { run(); }) {}

TreeSampler::~TreeSampler() { stop(); }

// May be called again, as the destructor does, since a joined thread is no longer joinable. The
// sleep is not cut short, so this can wait a full interval.
void TreeSampler::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

double TreeSampler::cpuSeconds() const {
  long long ticks = 0;
  for (const auto& [pid, s] : seen_) ticks += s.cpuTicks;
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The peaks may fall at different moments, so the sum can exceed peakSumRssKb().
long long TreeSampler::sumHwmKb() const {
  long long kb = 0;
  for (const auto& [pid, s] : seen_) kb += s.hwmKb;
  return kb;
}

void TreeSampler::run() {
  const int self = ::getpid();
  for (int round = 0; !stop_; ++round) {
    // With pssEvery 3, rounds 0, 3, 6 read PSS; max() turns 0 into 1, so the remainder is defined.
    const bool withPss = round % std::max(1, options_.pssEvery) == 0;
    long long sumPss = 0, sumRss = 0;
    std::vector<ProcessEntry> tree = descendantsOf(self, listProcesses());
    for (const ProcessEntry& e : tree) {
      // Entries stay after their process ends, so short-lived helpers still count in the totals.
      Seen& s = seen_[e.pid];
      s.cpuTicks = std::max(s.cpuTicks, e.cpuTicks);
      // statusKb gives 0 for a process already gone; max() keeps the earlier figure.
      s.hwmKb = std::max(s.hwmKb, statusKb(e.pid, "VmHWM"));
      sumRss += e.rssKb;
      if (withPss) sumPss += pssKb(e.pid);
    }
    peakSumRssKb_ = std::max(peakSumRssKb_, sumRss);
    // In rounds without PSS the sum is 0 and leaves the peak as it was.
    peakSumPssKb_ = std::max(peakSumPssKb_, sumPss);
    peakProcesses_ = std::max(peakProcesses_, static_cast<int>(tree.size()));
    peakSelfRssKb_ = std::max(peakSelfRssKb_, statusKb(self, "VmRSS"));
    rusage own{};
    ::getrusage(RUSAGE_THREAD, &own);
    // The usage is the thread's total so far, so it replaces the last figure instead of adding to
    // it.
    samplerCpuSeconds_ = static_cast<double>(own.ru_utime.tv_sec + own.ru_stime.tv_sec) +
                         static_cast<double>(own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6;
    std::this_thread::sleep_for(options_.interval);
  }
}

}  // namespace ombrix::test
