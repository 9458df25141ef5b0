#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/app_detector_host.h"
#include "core/app/check_health.h"
#include "core/app/log_tail.h"
#include "core/app/recording_overrides.h"
#include "core/app/shell_context.h"
#include "core/browser/shared_browser.h"
#include "core/chat/chat_index_cache.h"
#include "core/detector/detector.h"
#include "core/detector/recording_info.h"
#include "core/log/daily_log.h"
#include "core/metrics/program_metrics.h"
#include "core/notify/message_sender.h"
#include "core/notify/notify_store.h"
#include "core/notify/recording_notifier.h"
#include "core/recordings/retention_runner.h"
#include "core/scheduler/browser_cpu_budget.h"
#include "core/scheduler/proxy_routes.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/doors.h"
#include "core/service/douyin/browser_probe.h"
#include "core/storage/detection_state.h"
#include "core/storage/records.h"
#include "core/storage/storage.h"

namespace ombrix {

// The application object: the streamer registry, the recordings table and the detector.
// Its public methods are what the page can call (through the bridge's method table).
class App {
  // Declared before `detector`, so that they outlive the watch workers that use them.
  // The figures of GET /metrics: first, so that everything that counts into them goes
  // before they do.
  metrics::ProgramMetrics metrics_;
  // The ways to Douyin, each proxy address with its own budget (the first's: budget_).
  scheduler::ProxyRoutes routes_;
  scheduler::RequestBudget& budget_ = routes_.first();
  douyin::Doors doors_;
  scheduler::BrowserCpuBudget browserCpu_;
  std::once_flag browserOnce_;
  std::unique_ptr<browser::SharedBrowser> sharedBrowser_;
  // The [notify] values saved from the settings tab; outlives the message sender,
  // whose thread reads it.
  std::unique_ptr<notify::NotifyStore> notifyStore_;
  // Who hears of recordings starting and ending: the webhook, the message channels, and
  // the desktop's notifications while the window runs.
  notify::RecordingNotifier notifier_;
  // The message channels (ntfy, Telegram, mail, ...): recording events through the
  // notifier, the other events straight from where they are found.
  std::shared_ptr<notify::MessageSender> messages_;

 public:
  // Uses `storage` for the data file (the process-wide store in the program).
  explicit App(Storage& storage);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the front end, on a worker thread, as soon as the page can load:
  // keeps the shell's context, moves the log to the daily application log, reads
  // config.ini (then prunes the log folder as it says, and daily from then on), loads
  // the streamer list and the statistics.
  void startup(std::shared_ptr<ShellContext> shell);

  // A copy of the streamer list, in order.
  [[nodiscard]] std::vector<Streamer> GetStreamers();

  // The registry. AddStreamer refuses share links whose live room has no name any more;
  // blank text gives an empty record and no error.
  [[nodiscard]] Result<Streamer> AddStreamer(const std::string& text);
  // What AddStreamer would add for `text`, without adding it; callers hold `mutex`
  // (the ID is chosen against the list).
  [[nodiscard]] Result<Streamer> resolveNewStreamer(const std::string& text);
  [[nodiscard]] Status RemoveStreamer(const std::string& id);
  [[nodiscard]] Status UpdateStreamer(const std::string& id, const std::string& recordMode);
  // Switches a streamer between "auto" (watched and recorded) and "manual" (kept, not
  // watched); anything else is refused. Detection picks the change up at its next pass.
  [[nodiscard]] Status SetRecordStrategy(const std::string& id, const std::string& strategy);
  // One streamer's own recording settings: the members of `given` (recordQuality,
  // recordFormat, sliceDuration) replace its values, null gives one back to the global
  // setting, members left out keep theirs. Refused, nothing changed, when a value is not
  // one the settings allow (checkStreamerSettings) or the streamer is not in the list.
  // A recording under way keeps its settings; the next one uses the new ones.
  [[nodiscard]] Status UpdateStreamerSettings(const std::string& id, const nlohmann::json& given);

  // Settings and desktop actions.
  [[nodiscard]] AppSettings GetSettings();
  [[nodiscard]] Status UpdateSettings(const AppSettings& settings);
  // The page's form of UpdateSettings: the members `given` holds replace the stored ones;
  // members it leaves out keep their values. Refused, and nothing stored, when a member
  // is out of its range or the save path cannot be written (see checkSettings).
  [[nodiscard]] Status UpdateSettings(const nlohmann::json& given);
  [[nodiscard]] Status OpenDirectory(const std::string& id);
  [[nodiscard]] Status OpenStreamerPage(const std::string& id);
  [[nodiscard]] Result<std::string> SelectDirectory();
  [[nodiscard]] nlohmann::ordered_json CheckChromeInstalled();

  // The settings tab's 通知 block (app_notify.cpp). GetNotifySettings shows secrets
  // masked; UpdateNotifySettings keeps a secret the page leaves empty (see
  // notify::NotifyStore); SendTestNotification sends a test message to every configured
  // channel and waits for their answers: {"results": [{"channel", "ok", "error"}]}.
  [[nodiscard]] nlohmann::ordered_json GetNotifySettings();
  [[nodiscard]] Status UpdateNotifySettings(const nlohmann::json& given);
  [[nodiscard]] Result<nlohmann::ordered_json> SendTestNotification();
  // A login cookie was found to have expired: tells the message channels (once an hour
  // per account). Any thread; returns at once.
  void notifyLoginExpired(const std::string& account);

  // Version and update check.
  [[nodiscard]] nlohmann::ordered_json GetAppVersion();
  [[nodiscard]] Result<nlohmann::ordered_json> CheckForUpdates();
  [[nodiscard]] Status OpenDownloadPage();

  // Detection: start and stop the detector (never an error), and the recordings table.
  // GetAllRecordings gives a running recording's duration and size (read from its files)
  // as of the call; GetRecordingInfo gives the entry as stored (0 while it runs), or none.
  // Both remember in the data folder whether detection runs: StopDetection is the user's
  // Stop, the only stop that keeps the next launch from resuming detection.
  [[nodiscard]] Status StartDetection();
  [[nodiscard]] Status StopDetection();
  // After startup: starts detection when the command line asked for it (`alwaysStart`,
  // --start), or as the startDetection setting says (resume: when detection was running
  // at the last exit and the user had not stopped it), and a browser is there; one log
  // line says which and why. True when detection was started.
  bool startDetectionAtLaunch(bool alwaysStart);
  // Whether detection runs, and how many streamers are watched and recorded now:
  // {"running", "monitoring", "recording"}, so that a page loaded later shows the truth;
  // with "resumed": true while the detection running is the one resumed at launch.
  [[nodiscard]] nlohmann::ordered_json GetDetectorStatus();
  // One streamer's recording, beside its strategy, for the current broadcast: RecordNow
  // records a manual streamer while it is live (refused while detection is stopped);
  // StopRecording ends the running recording at once (its file kept) and, for an
  // automatic streamer, records nothing more until it is next seen offline.
  [[nodiscard]] Status RecordNow(const std::string& id);
  [[nodiscard]] Status StopRecording(const std::string& id);
  [[nodiscard]] RecordingOverrides& overrides() { return overrides_; }
  [[nodiscard]] CheckHealth& checkHealth() { return checkHealth_; }

  // The log tab: the application log's last lines, then those written since the last
  // read (`file` and `offset` as that read gave them; empty text and 0 the first time).
  [[nodiscard]] LogTail GetLogTail(const std::string& file, std::uint64_t offset);
  // The program's time zone, for the page to show times and days by it:
  // {"zone" (IANA name where the system gives one, else its own word; may be empty),
  //  "utcOffsetMinutes" (east of UTC, now), "now" (milliseconds since 1970)}.
  [[nodiscard]] nlohmann::ordered_json GetProgramClock();
  // {id: milliseconds since 1970}: when each streamer's last broadcast seen ended (now
  // for one under way); none for a streamer never seen live.
  [[nodiscard]] nlohmann::ordered_json GetLastLive();
  // The follow feed for the page: {"enabled", "state" (off, no_login, working,
  // logged_out, failing), "lastAnswer" (Unix seconds, 0: never), "why", "covered" and
  // "neverShown" (ids of the streamers watched now), "running" (detection runs: only then
  // is the feed read), "names" (id -> name)}.
  [[nodiscard]] nlohmann::ordered_json GetFollowFeed();
  [[nodiscard]] std::map<std::string, RecordingInfo> GetAllRecordings();
  [[nodiscard]] std::optional<RecordingInfo> GetRecordingInfo(const std::string& id);
  // How each of Douyin's doors answers, in door order, for the settings tab:
  // [{"door", "state", "since", "retryInSeconds"}], state "works", "signed" (answers only
  // when signed in a page), "broken" (skipped, tried again in retryInSeconds) or
  // "untried" (no check asked it yet); since: the Unix second the state began (null
  // while untried).
  [[nodiscard]] nlohmann::ordered_json GetDoorStates();

  // The recordings tab. GetRecordingFiles: one page of the files under the save path and
  // the earlier save folders, newest first, {"total", "freeBytes", "items", "streamers"},
  // each item with its `folder` and the `url` the page plays it from.
  // DeleteRecordingFile refuses a file being written, or queued for or under a rewrite.
  // GetBroadcastTimeline: the broadcasts seen in the last `days` days and the recorded
  // stretches, {"from", "to", "streamers", "broadcasts", "recorded"}.
  [[nodiscard]] nlohmann::ordered_json GetRecordingFiles(std::size_t offset, std::size_t count,
                                                         const recordings::RecordingFilter& filter);
  [[nodiscard]] Status DeleteRecordingFile(const std::string& id);
  // DeleteRecordingFiles: those of `ids` that may go (a broadcast's slices), the others
  // left with the reason: being written, marked 保留, under a rewrite, gone;
  // {"deleted": [ids], "notDeleted": [{"id", "file", "reason"}]}.
  [[nodiscard]] nlohmann::ordered_json DeleteRecordingFiles(const std::vector<std::string>& ids);
  [[nodiscard]] nlohmann::ordered_json GetBroadcastTimeline(int days);
  // A recording's full path, for the front end that serves it: only a regular file under
  // a save folder, named by its id; nullopt otherwise.
  [[nodiscard]] std::optional<std::string> RecordingFilePath(const std::string& id);

  // A recording's chat, for the player (app_chat_replay.cpp). Each names the recording by
  // its id and refuses one not listed or without a .jsonl beside it.
  // GetChatTimeline: {"comments", "perMinute": [count of minute 0, 1, ...]}.
  // GetRecordingChat: the comments from `from` to `to` seconds (at most 10 minutes of
  // it, at most `most` of them), {"from", "to", "comments": [{"t", "kind", "nickname",
  // "text"}], "more"}. SearchRecordingChat: the comments holding `word`, {"total",
  // "moments": [...the first `most`]}. RecordingChatPath: the .jsonl, for serving.
  [[nodiscard]] Result<nlohmann::ordered_json> GetChatTimeline(const std::string& id);
  [[nodiscard]] Result<nlohmann::ordered_json> GetRecordingChat(const std::string& id, double from, double to,
                                                                std::size_t most);
  [[nodiscard]] Result<nlohmann::ordered_json> SearchRecordingChat(const std::string& id, const std::string& word,
                                                                   std::size_t most);
  [[nodiscard]] std::optional<std::string> RecordingChatPath(const std::string& id);
  // The comments in the .jsonl beside a listed recording; null when it has none.
  [[nodiscard]] nlohmann::ordered_json chatCountOf(const std::string& folder, const std::string& file);

  // Retention. SetRecordingKept marks a recording 保留 (never deleted by retention) or
  // not; GetRetention: the rules in effect, what they would delete next and the recent
  // cleanups, {"on", "keepDays", "keepAll", "volumes", "next", "cleanups"}.
  // GetStorageSettings / UpdateStorageSettings: the [storage] section of config.ini,
  // {"keepFreeGb" (null: the default), "keepDays", "keepAll", "defaultKeepFreeGb"};
  // an update rewrites that section and applies at once.
  [[nodiscard]] Status SetRecordingKept(const std::string& id, bool kept);
  [[nodiscard]] nlohmann::ordered_json GetRetention();
  [[nodiscard]] nlohmann::ordered_json GetStorageSettings();
  [[nodiscard]] Status UpdateStorageSettings(const nlohmann::json& given);
  // Deletes what the rules allow so that `bytes` are free under `saveRoot` (a recording
  // is about to start); true when something was deleted. Any thread.
  bool makeRoomForRecording(const std::string& saveRoot, std::int64_t bytes);
  [[nodiscard]] recordings::RetentionRunner& retention() { return *retention_; }

  // Fills the in-memory list from the data file; empty on any error, which is returned.
  Status loadStreamers();
  // Writes the in-memory list; callers hold `mutex` exclusively. The error says why the
  // list could not be saved (callers that cannot report it may drop it).
  Status saveStreamers();
  // Before a change, when the data file could not be read last time (at start or at a
  // save): reads it again, and if it reads now (repaired on disk) takes the list from
  // it, so that the change is made to what the file holds and saving it loses nothing.
  // An error while the file still cannot be read. Callers hold `mutex` exclusively.
  Status rereadUnreadableFile();
  // Sends the whole list as "streamers:changed" ({"streamers": [...]}) to every open
  // page; callers hold `mutex`, so that pages see the changes in the order they were made.
  void announceStreamers();
  // Sends the stored settings as "settings:changed" after a save.
  void announceSettings();

  [[nodiscard]] std::shared_ptr<ShellContext> shell() const { return ctx.load(); }

  // The one browser every probe of this program uses, made at first use (after
  // config.ini has been read); its Chromium starts with the first probe.
  [[nodiscard]] browser::SharedBrowser& sharedBrowser();
  // The budget of reads of Douyin's pages: browser loads and HTTP reads alike.
  [[nodiscard]] scheduler::RequestBudget& budget() { return budget_; }
  // Every way to Douyin: with several [network] proxies, one budget per address.
  [[nodiscard]] scheduler::ProxyRoutes& routes() { return routes_; }
  // What the checks have learned of Douyin's JSON doors, and their anonymous cookie.
  [[nodiscard]] douyin::Doors& doors() { return doors_; }
  // The share of the CPU the browser's renders for the checks may use.
  [[nodiscard]] scheduler::BrowserCpuBudget& browserCpu() { return browserCpu_; }
  // Browser-probe options for the registry's own probes (naming a new streamer).
  [[nodiscard]] douyin::ProbeOptions probeOptions();
  [[nodiscard]] Storage& storage() { return storage_; }
  // The message channels, for events found outside the recording flow.
  [[nodiscard]] notify::MessageSender& messages() { return *messages_; }
  // Front ends add their own sinks (and remove them before they go).
  [[nodiscard]] notify::RecordingNotifier& notifier() { return notifier_; }
  // The figures of GET /metrics; metricsText() reads in the states first (the budget,
  // the streamers, free disk) and renders them in the Prometheus text format.
  [[nodiscard]] metrics::ProgramMetrics& metrics() { return metrics_; }
  [[nodiscard]] std::string metricsText();
  // What the detector reaches of this object, and the services it owns for it.
  [[nodiscard]] AppDetectorHost& detectorHost() { return *detectorHost_; }

  // Shared state: `mutex` guards `streamers`, `recordings` and `recordingOutputs`; `ctx`
  // is set once by startup.
  std::atomic<std::shared_ptr<ShellContext>> ctx;
  std::vector<Streamer> streamers;
  std::map<std::string, RecordingInfo> recordings;
  // The output of each running recording (for time slices, ffmpeg's numbered pattern),
  // measured when the page asks for the recordings.
  std::map<std::string, std::string> recordingOutputs;
  // The bytes the recordings that have ended wrote, measured as each ended (for the
  // metrics' total, which adds those of the running ones).
  double endedRecordingBytes = 0;
  std::shared_mutex mutex;
  std::unique_ptr<Detector> detector;

 private:
  // The webhook and the message channels on the notifier, and the pause of the request
  // budget on the message channels (app_notify.cpp).
  void wireNotifications();

  // A copy of the first streamer with that ID, taken under the shared lock.
  [[nodiscard]] std::optional<Streamer> findStreamer(const std::string& id);

  // Whether the data file could not be read last time; cleared once it was read (or
  // written). Changed under `mutex` held exclusively; read anywhere.
  std::atomic<bool> unreadable_{false};

  // Starts the detector and remembers that it runs; callers hold detectionControl_.
  void beginDetection();
  // Writes whether detection runs to the data folder; a failure is logged.
  void rememberDetection(bool running);

  Storage& storage_;
  RecordingOverrides overrides_;
  CheckHealth checkHealth_;
  std::unique_ptr<AppDetectorHost> detectorHost_;  // outlives `detector` (see ~App)
  // Deletes recordings by the [storage] rules, through the detector's library: stopped
  // before the detector goes (see ~App). Started by startup.
  std::unique_ptr<recordings::RetentionRunner> retention_;
  // The recordings' chat files read lately (counts, minutes, where each minute begins).
  chat::ChatIndexCache chatIndex_;
  // Started by startup once the application log is open: the next day's file at
  // midnight, and old log files deleted.
  log::LogKeeper logKeeper_;
  // Whether detection was running at the last exit, beside the data file.
  DetectionStateFile detectionState_;
  // Keeps a start and a stop from overlapping, so that the file tells the detector's
  // last state.
  std::mutex detectionControl_;
  // The detection running was resumed at launch; cleared by the page's Start and Stop.
  std::atomic<bool> resumedAtLaunch_{false};
};

}  // namespace ombrix
