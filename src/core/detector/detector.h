#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/detector/detector_timings.h"
#include "core/detector/thread_registry.h"
#include "core/service/douyin/room_info.h"
#include "core/storage/records.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

class App;

// Watches streamers and records them. One per App, created stopped.
//
// Threads: the page's calls (Start, Stop), one monitor loop and one status reporter per
// run, one watch worker per watched streamer; each recording adds a supervisor and a
// reader of ffmpeg's error output, owned by the recording. The detector owns every
// thread it starts and joins them all when it goes.
//
// Locks: `mutex_` guards the tables below. It is never held together with the App's
// lock and never while probing, sleeping or running ffmpeg.
class Detector {
 public:
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Starts the monitor loop and the status reporter; the watch workers' tokens are
  // children of `ctx`. Only logs when already running.
  void Start(const utils::CancelToken& ctx);
  // Cancels every watch worker and returns at once; the workers wind down by themselves
  // (a running ffmpeg is killed by its cancelled token).
  void Stop();

  // The recording list: anchor names being recorded, in the order their recordings began.
  [[nodiscard]] bool isRecording(const std::string& name) const;
  void addToRecording(const std::string& name);
  void removeFromRecording(const std::string& name);
  // isRecording and addToRecording in one critical section: true when the name was free
  // and is now this caller's.
  [[nodiscard]] bool claimRecording(const std::string& name);

  // One watch worker: cycles until `cancel` is cancelled (looked at between cycles).
  void recordStreamer(const utils::CancelToken& cancel, const Streamer& streamer);
  // One recording attempt; returns when ffmpeg has ended or the attempt was refused.
  void doRecord(const utils::CancelToken& cancel, const douyin::StreamInfo& stream,
                const Streamer& streamer);
  // Beside a running ffmpeg: rebuilds a deleted record folder and warns of low space,
  // every `supervision` period; returns once `done` or `cancel` is cancelled.
  void monitorRecording(const utils::CancelToken& cancel, const std::string& recordFolder,
                        const std::string& saveRoot, const utils::CancelToken& done);

  // The registry updates a watch cycle makes (under the App's write lock).
  void updateStreamerInfo(const std::string& id, const std::string& name, const std::string& avatar);
  void updateStreamerStatus(const std::string& id, const std::string& status);

  // Copies of the tables, taken under the read lock.
  [[nodiscard]] bool isRunning() const;
  [[nodiscard]] std::vector<std::string> watchedIds() const;  // the keys of cancelFuncs
  [[nodiscard]] std::vector<std::string> recordingList() const;
  [[nodiscard]] std::map<std::string, std::int64_t> recordingTimes() const;

  // A full path, or the bare program name looked up on the search path at launch.
  [[nodiscard]] const std::string& ffmpegPath() const { return ffmpegPath_; }
  [[nodiscard]] App& app() const { return app_; }

  // The cadences; tests shorten them before Start.
  void setTimings(const DetectorTimings& timings);
  [[nodiscard]] DetectorTimings timings() const;

  // Threads started and not yet joined (workers that have ended are reaped by the
  // monitor loop's next pass).
  [[nodiscard]] std::size_t threadCount() const { return threads_.size(); }

 private:
  friend std::unique_ptr<Detector> NewDetector(App& app);
  Detector(App& app, std::string ffmpegPath);

  // One Start..Stop period: its loops end when it is over, even if a new run began
  // meanwhile; Stop cancels `stopped` to wake them.
  struct Run {
    std::uint64_t id = 0;
    utils::CancelToken stopped;
  };

  void monitorLoop(const Run& run);
  void statusReportLoop(const Run& run);
  [[nodiscard]] bool isCurrent(const Run& run) const;  // callers hold mutex_
  // Starts a watch worker; callers hold mutex_ exclusively.
  void startWorkerLocked(const Streamer& streamer);
  // One cycle of recordStreamer: probe, report, maybe record.
  void watchCycle(const utils::CancelToken& cancel, const Streamer& streamer,
                  const DetectorTimings& timings);

  App& app_;
  const std::string ffmpegPath_;

  mutable std::shared_mutex mutex_;
  std::optional<utils::CancelToken> ctx_;
  std::map<std::string, std::function<void()>> cancelFuncs_;
  std::vector<std::string> recordingList_;
  std::map<std::string, std::int64_t> recordingTimes_;
  bool isRunning_ = false;
  Run run_;
  DetectorTimings timings_;

  // Cancelled only when the detector goes: cuts the workers' pauses short so that
  // teardown does not wait for them (Stop lets a pause run out).
  utils::CancelToken teardown_;
  ThreadRegistry threads_;  // last: joined in the destructor before the rest goes
};

// Chooses ffmpeg: the one in the working directory, else the bare name looked up on the
// search path when a recording starts. Logs the choice.
[[nodiscard]] std::unique_ptr<Detector> NewDetector(App& app);

}  // namespace ombrix
