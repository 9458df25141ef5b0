#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "core/recordings/cleanup_history.h"
#include "core/recordings/recording_library.h"
#include "core/recordings/retention.h"
#include "platform/disk_space.h"

namespace ombrix::recordings {

// What a run of retention did.
struct RetentionRun {
  std::size_t count = 0;
  std::uintmax_t bytes = 0;
};

// A file that would go next, for the recordings tab.
struct RetentionNext {
  RecordingFile file;
  RetentionReason reason = RetentionReason::kNext;
};

// A volume as the rules see it now.
struct RetentionVolume {
  std::string folder;  // the first save folder on it
  std::int64_t freeBytes = 0;
  std::int64_t keepFreeBytes = 0;
};

struct RetentionOutlook {
  bool on = false;
  RetentionRules rules;
  std::vector<RetentionVolume> volumes;
  std::vector<RetentionNext> next;
  std::vector<Cleanup> cleanups;  // newest last
};

// Applies the retention rules to the recordings of the library: at start, when a
// recording ends (wake), every period, while one is written and free space falls below
// what the rules keep (wakeIfShort), and on a recorder's call before it would refuse to
// start for want of space (makeRoom). Each deletion is one log line; each run that
// deleted something is kept in the cleanup history (the member "cleanups" of the
// recordings file). Owns one thread between start() and stop() (or destruction); runs
// never overlap. Deletes only through the library, which refuses what is being written
// or rewritten.
class RetentionRunner {
 public:
  struct Options {
    std::function<std::string()> saveRoot;                   // the save path now
    std::function<std::vector<StreamerFolder>()> streamers;  // the list now
    std::function<config::StorageSettings()> settings;       // read at every run
    std::function<platform::DiskSpace(const std::string&)> diskSpace = platform::queryDiskSpace;
    std::function<RetentionTime()> now = [] { return std::chrono::system_clock::now(); };
    std::chrono::milliseconds period = std::chrono::hours(1);
  };

  RetentionRunner(RecordingLibrary& library, Options options);
  ~RetentionRunner();
  RetentionRunner(const RetentionRunner&) = delete;
  RetentionRunner& operator=(const RetentionRunner&) = delete;

  // Reads the cleanup history and starts the thread, whose first run comes at once.
  void start();
  // Ends the thread (a run under way finishes its current deletion first) and joins it.
  void stop();
  // A recording ended: the thread runs now rather than at the end of its period.
  void wake();

  // A recording under `saveRoot` is being written: wakes the thread when that volume
  // has less free than the rules keep (one measure of free space, no listing). True
  // when it woke it.
  bool wakeIfShort(const std::string& saveRoot);

  // One run on the calling thread. `needed` bytes free on the volume of `saveRoot` on
  // top of what the rules keep (see VolumeSpace::needed).
  RetentionRun runOnce(const std::string& neededAt = {}, std::int64_t needed = 0);
  // A recording under `saveRoot` is about to be refused for want of `bytes`: deletes
  // what the rules allow to make room. True when something was deleted.
  bool makeRoom(const std::string& saveRoot, std::int64_t bytes);

  // What the rules would delete next (at most `count`) and the recent cleanups.
  [[nodiscard]] RetentionOutlook outlook(std::size_t count);

  [[nodiscard]] CleanupHistory& history() { return history_; }

 private:
  struct Look {
    RetentionRules rules;
    std::vector<RecordingFile> files;
    std::vector<RetentionItem> items;
    std::vector<VolumeSpace> spaces;
    std::vector<RetentionVolume> volumes;
  };
  [[nodiscard]] Look look(const std::string& neededAt, std::int64_t needed);
  void loop();

  RecordingLibrary& library_;
  const Options options_;
  CleanupHistory history_;
  std::mutex running_;  // one run at a time
  std::mutex mutex_;    // guards the flags below
  std::condition_variable wakeUp_;
  bool woken_ = false;
  bool stopping_ = false;
  bool warnedShort_ = false;  // said that the rules could not make enough room (under running_)
  std::thread thread_;        // last: started once the rest exists
};

}  // namespace ombrix::recordings
