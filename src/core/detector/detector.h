#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/detector/attempt_watch.h"
#include "core/detector/detector_host.h"
#include "core/detector/detector_timings.h"
#include "core/detector/door_use.h"
#include "core/detector/feed_coverage.h"
#include "core/detector/remembered_rooms.h"
#include "core/detector/route_turns.h"
#include "core/detector/thread_registry.h"
#include "core/history/broadcast_history.h"
#include "core/media/remux.h"
#include "core/media/rewrite_claims.h"
#include "core/media/rewrite_queue.h"
#include "core/recordings/recording_library.h"
#include "core/recordings/recordings_file.h"
#include "core/scheduler/check_cadence.h"
#include "core/scheduler/check_planner.h"
#include "core/scheduler/check_turns.h"
#include "core/scheduler/proxy_routes.h"
#include "core/service/douyin/doors/feed_request.h"
#include "core/service/douyin/room_info.h"
#include "core/storage/records.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

struct WatchMemory;

// Watches streamers and records them. One per App, created stopped.
//
// Threads: the page's calls (Start, Stop), one monitor loop and one status reporter per
// run, one watch worker per watched streamer; each recording adds a supervisor and a
// reader of ffmpeg's error output, owned by the recording; one rewrite thread for the
// conversions of finished files. The detector owns every thread it starts and joins them
// all when it goes: it asks every running ffmpeg to finish its file and waits for them
// (at most the stop grace), so that the program's exit spoils no recording.
//
// The program around it (registry, settings, recordings table, events, shared services)
// is reached only through its DetectorHost.
//
// Locks: `mutex_` guards the tables below. It is never held while calling the host,
// probing, sleeping or running ffmpeg.
class Detector {
 public:
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Starts the monitor loop and the status reporter; the watch workers' tokens are
  // children of `ctx`. Only logs when already running.
  void Start(const utils::CancelToken& ctx);
  // Cancels every watch worker and returns at once; the workers wind down by themselves
  // (a running ffmpeg is asked to finish its file, and killed when it has not within the
  // stop grace).
  void Stop();
  // Ends one streamer's watch at once, as Stop does for all (a removal: the monitor loop
  // would notice only at its next pass, and a new file could start meanwhile). True when
  // it was watched.
  bool stopWatching(const std::string& id);

  // The broadcasts seen, per streamer (kept in the data folder's recordings.json): for
  // the recordings timeline and for learning when streamers go live.
  [[nodiscard]] history::BroadcastHistory& broadcastHistory() { return broadcasts_; }
  // The recorded files under the save path, with the durations measured at their end.
  [[nodiscard]] recordings::RecordingLibrary& recordingLibrary() { return library_; }

  // Makes whole what an earlier run that was killed left in the save root, on the
  // rewrite thread (so after the rewrites queued before it): removes the temporary files
  // of rewrites that never finished, and rewrites single files of an MP4/FLV setting
  // still in MPEG-TS. One log line per file. Never touches what this run writes. Reads
  // the recordings file first, and measures afterwards the recordings it does not know.
  void recoverLeftovers();

  // The recording list: anchor names being recorded, in the order their recordings began.
  [[nodiscard]] bool isRecording(const std::string& name) const;
  void addToRecording(const std::string& name);
  void removeFromRecording(const std::string& name);
  // isRecording and addToRecording in one critical section: true when the name was free
  // and is now this caller's.
  [[nodiscard]] bool claimRecording(const std::string& name);

  // One watch worker: waits `firstDelay`, then cycles until `cancel` is cancelled
  // (looked at between cycles; it also ends the waits at once).
  void recordStreamer(const utils::CancelToken& cancel, const Streamer& streamer,
                      std::chrono::milliseconds firstDelay = {});
  // One recording attempt; returns when ffmpeg has ended or the attempt was refused.
  // It records from `from` when given (an address that was just found answering), else
  // from the addresses of `stream` as chooseRecordSources picks them.
  // A single file that is to be rewritten into its container is finished on the rewrite
  // thread afterwards, so that a resumed recording does not wait for it.
  RecordOutcome doRecord(const utils::CancelToken& cancel, const douyin::StreamInfo& stream,
                         const Streamer& streamer, const std::optional<RecordSource>& from = std::nullopt);
  // The settings a recording of `streamer` starts with: the stored global ones under the
  // streamer's own quality, format and slice duration as the registry has them now (the
  // worker's copy may be older), or as `streamer` has them when the registry does not.
  [[nodiscard]] AppSettings recordingSettings(const Streamer& streamer);
  // Beside a running ffmpeg: rebuilds a deleted record folder and warns of low space,
  // every `supervision` period; returns once `done` or `cancel` is cancelled.
  void monitorRecording(const utils::CancelToken& cancel, const std::string& recordFolder,
                        const std::string& saveRoot, const utils::CancelToken& done);

  // A running recording's slices `output` (ffmpeg's numbered pattern) were cut: those
  // closed are measured for the recordings tab, on the rewrite thread.
  void measureClosedSlices(const std::string& output, const std::string& streamerId);

  // The registry updates a watch cycle makes (the host's).
  void updateStreamerInfo(const std::string& id, const std::string& name, const std::string& avatar);
  void updateStreamerStatus(const std::string& id, const std::string& status);

  // Copies of the tables, taken under the read lock.
  [[nodiscard]] bool isRunning() const;
  [[nodiscard]] std::vector<std::string> watchedIds() const;  // the keys of cancelFuncs
  [[nodiscard]] std::vector<std::string> recordingList() const;
  [[nodiscard]] std::map<std::string, std::int64_t> recordingTimes() const;

  // A full path, or the bare program name looked up on the search path at launch.
  [[nodiscard]] const std::string& ffmpegPath() const { return ffmpegPath_; }
  [[nodiscard]] DetectorHost& host() const { return host_; }

  // The pause between a worker's cycles: the detectionInterval setting, read now,
  // clamped to 5..60 s (an out-of-range value is logged once), in units of
  // `timings.intervalUnit`.
  [[nodiscard]] std::chrono::milliseconds cyclePause(const DetectorTimings& timings);
  // Of the workers waiting for a check, the one to go next (see CheckTurns).
  [[nodiscard]] std::size_t chooseCheck(const std::vector<scheduler::CheckTurns::Waiter>& waiting,
                                        scheduler::CheckTurns::Time now);

  // The cadences; tests shorten them before Start.
  void setTimings(const DetectorTimings& timings);
  [[nodiscard]] DetectorTimings timings() const;

  // What the follow feed covers, for the page (see FeedCoverage::status), over the
  // streamers watched now.
  [[nodiscard]] nlohmann::ordered_json followFeedStatus() const;

  // Threads started and not yet joined (workers that have ended are reaped by the
  // monitor loop's next pass).
  [[nodiscard]] std::size_t threadCount() const { return threads_.size(); }

 private:
  friend std::unique_ptr<Detector> NewDetector(DetectorHost& host);
  Detector(DetectorHost& host, std::string ffmpegPath);

  // One Start..Stop period: its loops end when it is over, even if a new run began
  // meanwhile; Stop cancels `stopped` to wake them.
  struct Run {
    std::uint64_t id = 0;
    utils::CancelToken stopped;
  };

  void monitorLoop(const Run& run);
  void statusReportLoop(const Run& run);
  // Reads the follow feed every follow_feed_interval while a login is configured, and
  // points the streamers it shows going live or off out to their workers.
  void followFeedLoop(const Run& run);
  void readFeedRound(const Run& run, const std::string& cookie);
  // The status line's word on the request budget now (empty: nothing to say).
  [[nodiscard]] std::string budgetNoticeNow(std::size_t watched, std::chrono::steady_clock::time_point since);
  // The way streamer `id`'s reads go to Douyin: its proxy (one of several of [network]
  // proxies) and that address's budget; the host's one budget when there is one way.
  [[nodiscard]] scheduler::ProxyRoutes::Route routeOf(const std::string& id);
  // How many ways there are (1 without several proxies).
  [[nodiscard]] std::size_t routeCount();
  [[nodiscard]] bool isCurrent(const Run& run) const;  // callers hold mutex_
  // Starts a watch worker whose first cycle comes after `firstDelay`; callers hold
  // mutex_ exclusively.
  void startWorkerLocked(const Streamer& streamer, std::chrono::milliseconds firstDelay);
  // One cycle of recordStreamer: probe, report, maybe record. True when a recording
  // was cut off while the streamer is still live: the next cycle comes at once.
  // `wake` ends its waits early (not its probe) when the follow feed has news of the
  // streamer: the cycle then returns true.
  bool watchCycle(const utils::CancelToken& cancel, const utils::CancelToken& wake, const Streamer& streamer,
                  const DetectorTimings& timings, WatchMemory& memory);
  // The recording of a live streamer whose anchor name is free: one attempt, and while
  // a pause of the page reads lasts, the next ones from the address the last one read for
  // as long as it answers. True as watchCycle says.
  bool recordLive(const utils::CancelToken& cancel, const Streamer& streamer, const douyin::StreamInfo& stream,
                  const DetectorTimings& timings, WatchMemory& memory);
  // Whether `source` answers again (a few tries), with the log line either way.
  bool streamAnswersDuringPause(const RecordSource& source, const utils::CancelToken& cancel,
                                const std::string& anchor);
  // The live chat said that the broadcast ended, and its recording has finished: the
  // streamer is offline until the next check, which comes after the normal pause.
  void broadcastEnded(const Streamer& streamer, const std::string& anchor, WatchMemory& memory);

  // After an attempt: rewrites the file into its container, then says it has ended.
  void finishRecording(const notify::RecordingEvent& finished, const std::string& recordFormat, bool remux);
  [[nodiscard]] RemuxOptions remuxOptions(bool leftover) const;

  DetectorHost& host_;
  const std::string ffmpegPath_;
  // Files last written before this are an earlier run's (see recoverLeftovers).
  const std::filesystem::file_time_type startedAt_;
  // Rewrites of finished recordings, one at a time; abandoned when the detector goes.
  RewriteQueue rewrites_;
  // The files queued for a rewrite or under one: the library does not delete them.
  const std::shared_ptr<RewriteClaims> rewriteClaims_ = std::make_shared<RewriteClaims>();
  // The live rooms user pages were last seen linking to (data/rooms.json).
  RememberedRooms rooms_;
  // data/recordings.json, shared by the broadcasts seen and the recordings' index.
  const std::shared_ptr<recordings::RecordingsFile> recordingsFile_;
  history::BroadcastHistory broadcasts_;
  recordings::RecordingLibrary library_;
  std::once_flag broadcastsLoaded_;  // read once: a later start must not close what is under way
  // Each streamer's start habits, learned from the history; under habitsMutex_ (taken
  // under a way's turns' lock: each way's turns choose on their own).
  struct LearnedHabits {
    std::size_t broadcasts = 0;
    scheduler::Time learnedAt;
    scheduler::StartHabits habits;
  };
  std::mutex habitsMutex_;
  std::map<std::string, LearnedHabits> habits_;
  RouteTurns turns_;
  // The last out-of-range interval logged, so that it is logged once, not every pause.
  std::atomic<std::int64_t> loggedInterval_{0};
  // When each streamer was checked, for the status line when the budget sets the pace.
  scheduler::CheckCadence cadence_;
  DoorUse doorUse_;  // which door told each streamer's state, for the status line
  // The follow feed: what it covers and its news for the workers, and how it is read.
  FeedCoverage feed_;
  douyin::FollowFeedReader feedReader_;

  mutable std::shared_mutex mutex_;
  std::optional<utils::CancelToken> ctx_;
  std::map<std::string, std::function<void()>> cancelFuncs_;
  // Counts stopWatching calls: a monitor pass whose list was read before one starts no
  // worker from it, or it would bring the removed streamer back.
  std::uint64_t watchesStopped_ = 0;
  std::vector<std::string> recordingList_;
  std::map<std::string, std::int64_t> recordingTimes_;
  bool isRunning_ = false;
  Run run_;
  DetectorTimings timings_;

  ThreadRegistry threads_;  // last: joined in the destructor before the rest goes
};

// Chooses ffmpeg: the one in the working directory, else the bare name looked up on the
// search path when a recording starts. Logs the choice.
[[nodiscard]] std::unique_ptr<Detector> NewDetector(DetectorHost& host);

}  // namespace ombrix
