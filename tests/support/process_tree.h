#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Processes as the system lists them, for tests and benchmarks: who runs below whom,
// their command lines, CPU time and memory.
namespace ombrix::test {

struct ProcessEntry {
  int pid = 0;
  int parentPid = 0;
  long long cpuTicks = 0;  // utime + stime, in clock ticks
  long long rssKb = 0;
};

// Every process now, zombies left out.
[[nodiscard]] std::vector<ProcessEntry> listProcesses();

// Of `all`, the processes below `root` (its children, theirs, ...), `root` not included.
[[nodiscard]] std::vector<ProcessEntry> descendantsOf(int root, const std::vector<ProcessEntry>& all);

// The arguments of `pid` joined by spaces; empty when it is gone.
[[nodiscard]] std::string commandLine(int pid);

// Pids of running (not zombie) processes whose command line contains `part`.
[[nodiscard]] std::vector<int> processesWith(const std::string& part);

// The value of a line "<name>:\t<value>" of /proc/<pid>/status ("Seccomp", "VmHWM");
// empty when there is none.
[[nodiscard]] std::string statusField(int pid, const std::string& name);

// A size line of /proc/<pid>/status ("VmHWM", "VmRSS") in kB; 0 when unreadable.
[[nodiscard]] long long statusKb(int pid, const std::string& name);

// The proportional set size of `pid` (shared pages split among the processes that map
// them, so a sum over processes is their real footprint); 0 when unreadable.
[[nodiscard]] long long pssKb(int pid);

// Watches every process below this one (the browsers and their helpers) from a thread
// of its own until stop(). Helpers that leave the tree (crashpad's handler re-parents
// itself) are not seen. The figures are read after stop().
class TreeSampler {
 public:
  struct Options {
    std::chrono::milliseconds interval{20};
    int pssEvery = 1;  // PSS is dearer to read: every n-th round only
  };

  explicit TreeSampler(Options options);
  ~TreeSampler();
  TreeSampler(const TreeSampler&) = delete;
  TreeSampler& operator=(const TreeSampler&) = delete;

  void stop();

  // CPU time of the processes, each counted with its latest figure.
  [[nodiscard]] double cpuSeconds() const;
  [[nodiscard]] long long peakSumPssKb() const { return peakSumPssKb_; }
  [[nodiscard]] long long peakSumRssKb() const { return peakSumRssKb_; }
  // Each process's own peak resident size, summed.
  [[nodiscard]] long long sumHwmKb() const;
  [[nodiscard]] int peakProcesses() const { return peakProcesses_; }
  [[nodiscard]] std::size_t processesSeen() const { return seen_.size(); }
  // This process's peak resident size.
  [[nodiscard]] long long peakSelfRssKb() const { return peakSelfRssKb_; }
  // The sampling thread's own CPU time, to leave out of this process's.
  [[nodiscard]] double samplerCpuSeconds() const { return samplerCpuSeconds_; }

 private:
  struct Seen {
    long long cpuTicks = 0;
    long long hwmKb = 0;
  };
  void run();

  const Options options_;
  std::atomic<bool> stop_{false};
  std::map<int, Seen> seen_;
  long long peakSumPssKb_ = 0;
  long long peakSumRssKb_ = 0;
  int peakProcesses_ = 0;
  long long peakSelfRssKb_ = 0;
  double samplerCpuSeconds_ = 0;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace ombrix::test
