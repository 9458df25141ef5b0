// One recording attempt: checks, the ffmpeg run, the recordings table and the diagnosis.
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "core/detector/detector.h"
#include "core/detector/disk_check.h"
#include "core/detector/record_chat.h"
#include "core/detector/record_diagnosis.h"
#include "core/detector/record_failure.h"
#include "core/detector/record_output.h"
#include "core/detector/record_source.h"
#include "core/detector/stream_proxy.h"
#include "core/log/logger.h"
#include "core/media/ffmpeg_args.h"
#include "core/media/ffmpeg_run.h"
#include "core/media/media_duration.h"
#include "core/media/remux.h"
#include "core/metrics/program_metrics.h"
#include "core/naming/record_naming.h"
#include "core/storage/streamer_settings.h"
#include "core/utils/helper.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace ombrix {

namespace {

constexpr std::int64_t kRequiredToStart = 1073741824;  // 1 GiB

// Whether the launch will find the program: a path must exist, a bare name must be on
// the search path (the lookup the launch itself makes).
bool ffmpegFound(const std::string& program) {
  bool isPath = program.find('/') != std::string::npos || program.find('\\') != std::string::npos;
  if (isPath) return platform::fileState(program) != platform::FileState::kMissing;
  return platform::findOnSearchPath(program).has_value();
}

AttemptLimits attemptLimits(const AppSettings& settings, const config::RecordingSettings& recording,
                            const DetectorTimings& timings) {
  AttemptLimits limits;
  limits.maxDuration = std::chrono::seconds(std::max<std::int64_t>(0, settings.LimitDuration));
  limits.stallTimeout = std::chrono::seconds(recording.stallTimeoutSeconds);
  limits.tick = timings.attemptTick;
  return limits;
}

// Where the runs of one attempt write.
struct RunPlace {
  const utils::CancelToken& cancel;
  const std::string& recordFolder;
  const std::string& saveRoot;
  const std::string& outputPath;
  const std::string& streamerId;
};

// The output's size now; once it has bytes, the go-live timing hears of them.
std::uintmax_t measuredBytes(Detector& detector, const RunPlace& place) {
  const std::uintmax_t bytes = recordedBytes(place.outputPath);
  if (auto* m = detector.host().metrics(); m && bytes > 0) m->goLive.firstBytes(place.streamerId);
  return bytes;
}

// The watch's look at the output every tick: its size, and for slices whether ffmpeg
// has begun a new one since the last look. Then every slice but the newest is closed, and
// its duration is read at once, so that the recordings tab shows it while the recording
// goes on rather than at its end. Used on the watch thread only.
class OutputLook {
 public:
  OutputLook(Detector& detector, const RunPlace& place) : detector_(detector), place_(place) {}

  std::uintmax_t bytes() {
    const RecordedFiles now = recordedFiles(place_.outputPath);
    if (auto* m = detector_.host().metrics(); m && now.bytes > 0) m->goLive.firstBytes(place_.streamerId);
    if (now.files > 1 && now.files > files_) detector_.measureClosedSlices(place_.outputPath, place_.streamerId);
    files_ = std::max(files_, now.files);
    return now.bytes;
  }

 private:
  Detector& detector_;
  const RunPlace& place_;
  std::size_t files_ = 0;
};

// How one ffmpeg run ended.
struct RunResult {
  FfmpegRun run;
  double elapsed = 0;  // seconds from launch to exit
  AttemptStop stopped = AttemptStop::kNone;
};

// One ffmpeg run with its supervisor and watch beside it, both joined before it returns.
RunResult runRecording(Detector& detector, const RunPlace& place, const AttemptLimits& limits,
                       std::chrono::milliseconds stopGrace, const std::vector<std::string>& args) {
  RunResult result;
  utils::CancelToken done;
  // Asks ffmpeg to finish its file: the limit, the watchdog, and the worker's own end
  // (Stop, a removal, the program's exit), so that no stop leaves a file without its end.
  utils::CancelToken stop = place.cancel.child();
  // Both end within moments of `done`.
  std::jthread supervisor([&] {
    try {
      detector.monitorRecording(place.cancel, place.recordFolder, place.saveRoot, done);
    } catch (const std::exception& e) {
      OLOG("❌ 录制监控异常结束: {}", e.what());
    }
  });
  std::jthread watch([&] {
    try {
      OutputLook output(detector, place);
      result.stopped = watchAttempt(limits, [&] { return output.bytes(); }, done, stop);
    } catch (const std::exception& e) {
      OLOG("❌ 录制监控异常结束: {}", e.what());
    }
  });
  OLOG("▶️  FFmpeg进程启动中...");
  const auto launched = std::chrono::steady_clock::now();
  try {
    result.run = runFfmpeg(detector.ffmpegPath(), args, FfmpegControl{.stop = stop, .grace = stopGrace});
  } catch (const std::exception& e) {
    result.run = FfmpegRun{};
    result.run.error = e.what();
  }
  result.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
  done.cancel();
  supervisor.join();
  watch.join();
  (void)measuredBytes(detector, place);  // a run shorter than a tick has its bytes seen too
  return result;
}

RecordOutcome failedBeforeFfmpeg(std::string reason) {
  RecordOutcome outcome;
  outcome.failure = std::move(reason);
  return outcome;
}

}  // namespace

AppSettings Detector::recordingSettings(const Streamer& streamer) {
  const std::vector<Streamer> list = host_.streamers();
  auto now = std::find_if(list.begin(), list.end(), [&](const Streamer& s) { return s.ID == streamer.ID; });
  return recordingSettingsFor(host_.settings(), now != list.end() ? *now : streamer);
}

RecordOutcome Detector::doRecord(const utils::CancelToken& cancel, const douyin::StreamInfo& stream,
                                 const Streamer& streamer, const std::optional<RecordSource>& from) {
  // Read afresh, so that a change applies from the next attempt on; the attempt keeps
  // what it began with.
  const AppSettings settings = recordingSettings(streamer);
  const config::RecordingSettings recording = config::current()->recording;
  const DetectorTimings timings = this->timings();
  const std::string name = recordName(stream.AnchorName);
  const std::string saveRoot = recordSaveRoot(settings);
  const std::string recordFolder = utils::joinPath(saveRoot, name);

  // The addresses of this cycle's room read: HLS when its playlist answers, else FLV.
  const RecordSources sources = from ? RecordSources{*from, std::nullopt} : chooseRecordSources(stream, cancel);
  RecordSource source = sources.first;
  // Only network streams reach ffmpeg: its protocol list would also let it read local
  // files named by the room data.
  if (!isRecordableUrl(source.url)) {
    OLOG("❌ 不支持的直播流地址，已放弃录制: {}", source.url);
    return failedBeforeFfmpeg(record_failure::unsupportedAddress());
  }
  // With retention on, room it can make never stops a recording.
  if (!checkDiskSpace(saveRoot, kRequiredToStart) &&
      !(host_.makeRoom(saveRoot, kRequiredToStart) && checkDiskSpace(saveRoot, kRequiredToStart))) {
    host_.diskLow(saveRoot, kRequiredToStart);
    OLOG("❌ 磁盘空间不足，无法开始录制: {}", saveRoot);
    return failedBeforeFfmpeg(record_failure::lowDiskSpace());
  }
  if (auto err = platform::createDirectories(recordFolder, 0755)) {
    OLOG("❌ 创建目录失败: {}, err: {}", recordFolder, err->message());
    return failedBeforeFfmpeg(record_failure::folderNotCreated(err->message()));
  }
  // Listed in the recordings tab whatever the save path becomes meanwhile.
  library_.rememberFolder(saveRoot);

  const bool segmented = settings.SliceDuration >= 1;
  // Held until the attempt ends: no other recording writes this path meanwhile.
  const RecordOutput output = claimRecordOutput(recordFolder, name, recordStartStamp(std::chrono::system_clock::now()),
                                                settings.RecordFormat, segmented);
  const std::string& fileName = output.fileName();
  const std::string& outputPath = output.path();
  // [network] proxy_streams: through the streamer's proxy, an http:// one.
  const config::NetworkSettings network = config::current()->network;
  const scheduler::ProxyRoutes::Route route = routeOf(streamer.ID);
  const StreamProxy streamProxy = streamProxyFor(network, route.proxy ? route.proxy : network.firstProxy());
  if (!streamProxy.note.empty()) OLOG("🌐 {}", streamProxy.note);
  auto argumentsFor = [&](const RecordSource& from) {
    return ffmpegArguments(from.url, output.ffmpegTarget(), settings.SliceDuration, settings.RecordFormat,
                           streamProxy.httpProxy);
  };
  std::vector<std::string> args = argumentsFor(source);

  OLOG("========== 开始录制 ==========");
  OLOG("🎬 主播: {}", name);
  OLOG("📹 录制URL: {}", source.url);
  OLOG("📁 保存目录: {}", recordFolder);
  OLOG("📝 文件名: {}", fileName);
  OLOG("⚙️  FFmpeg路径: {}", ffmpegPath_);
  OLOG("🔧 FFmpeg完整命令: {} {}", ffmpegPath_, formatArgumentList(args));

  if (!ffmpegFound(ffmpegPath_)) {
    OLOG("❌ FFmpeg不存在: {}", ffmpegPath_);
    return failedBeforeFfmpeg(record_failure::ffmpegMissing(ffmpegPath_));
  }
  OLOG("✅ FFmpeg文件存在");

  if (platform::fileState(recordFolder) == platform::FileState::kMissing) {
    OLOG("⚠️ 保存目录不存在，尝试创建: {}", recordFolder);
    if (auto err = platform::createDirectories(recordFolder, 0755)) {
      OLOG("❌ 创建保存目录失败: {}", err->message());
      return failedBeforeFfmpeg(record_failure::folderNotCreated(err->message()));
    }
  }
  OLOG("✅ 保存目录存在: {}", recordFolder);
  OLOG("🚀 准备启动FFmpeg进程...");

  const auto startTime = std::chrono::system_clock::now();
  host_.recordingStarted(streamer.ID, startTime);
  broadcasts_.noteRecorded(streamer.ID);
  notify::RecordingEvent event{notify::RecordingEvent::Kind::kStarted, streamer.ID, streamer.Name,
                               stream.AnchorName, outputPath, startTime, 0, 0};
  host_.recordingEvent(event);

  // The chat beside the file; its word of the broadcast's end stops the runs.
  const RecordChat chat(host_, recording, timings.chat, stream, streamer.ID,
                        RecordChat::Place{outputPath, segmented ? settings.SliceDuration : 0, startTime}, cancel);
  const RunPlace place{chat.runToken(), recordFolder, saveRoot, outputPath, streamer.ID};
  const AttemptLimits limits = attemptLimits(settings, recording, timings);
  bool switched = false;
  RunResult result;
  double runSeconds = 0;  // of every run of the attempt
  bool success = false;
  for (;;) {
    result = runRecording(*this, place, limits, timings.stopGrace, args);
    runSeconds += result.elapsed;
    const AttemptStop stopped = result.stopped;
    if (stopped == AttemptStop::kLimit) {
      OLOG("⏱️ 录制已达到限制时长 {} 秒，结束本次录制", settings.LimitDuration);
    } else if (stopped == AttemptStop::kStall) {
      OLOG("⚠️ 录制文件 {} 秒未增长，结束本次录制", recording.stallTimeoutSeconds);
    }
    OLOG("⏹️  FFmpeg进程已结束 (运行时长: {:.2f}秒)", result.elapsed);
    if (result.run.killed) {
      OLOG("⚠️ FFmpeg在{:.1f}秒内未结束，已强制终止",
           std::chrono::duration<double>(timings.stopGrace).count());
    } else if (cancel.isCancelled() && result.run.stoppedOnRequest) {
      OLOG("⏹️ 停止录制: FFmpeg已写完文件并退出");
    } else if (chat.broadcastEnded() && result.run.stoppedOnRequest) {
      OLOG("⏹️ 直播已结束: FFmpeg已写完文件并退出");
    }

    // Ended on our request and by itself: its file is finished, whatever the exit code.
    success = result.run.success || result.run.stoppedOnRequest;
    if (success) {
      OLOG("✅ 录制完成");
      break;
    }
    diagnoseFailedRun(FailedRun{result.run.error, result.elapsed, source.url, outputPath, result.run.errorOutput,
                                result.run.errorBytes, saveRoot, recordFolder, ffmpegPath_});
    // An address that fails at once: the room's other kind of address, once.
    const bool failedAtOnce = result.run.started && result.elapsed < kSwitchSourceWithinSeconds &&
                              recordedBytes(outputPath) == 0 && !chat.runToken().isCancelled();
    if (switched || !failedAtOnce || !sources.other || !isRecordableUrl(sources.other->url)) break;
    switched = true;
    OLOG("🔁 {}录制在{}秒内失败且未写入数据，改用{}重试", streamKindName(source.kind),
         static_cast<int>(kSwitchSourceWithinSeconds), streamKindName(sources.other->kind));
    source = *sources.other;
    args = argumentsFor(source);
    OLOG("📹 录制URL: {}", source.url);
    OLOG("🔧 FFmpeg完整命令: {} {}", ffmpegPath_, formatArgumentList(args));
  }

  host_.recordingEnded(streamer.ID, success);

  RecordOutcome outcome{result.run.started, success, result.elapsed, recordedBytes(outputPath), result.stopped, {},
                        std::nullopt};
  if (result.run.started) outcome.source = source;
  if (chat.broadcastEnded()) outcome.stop = AttemptStop::kBroadcastEnded;
  if (!success && !cancel.isCancelled()) {
    outcome.failure = record_failure::failedRun(result.run.errorOutput, result.run.error);
  }
  event.kind = notify::RecordingEvent::Kind::kFinished;
  event.time = std::chrono::system_clock::now();
  event.durationSeconds = static_cast<std::int64_t>(runSeconds);
  event.bytes = outcome.bytes;
  finishRecording(event, settings.RecordFormat,
                  result.run.started && wantsRemux(settings.RecordFormat, segmented, recording.remux));
  return outcome;
}

void Detector::measureClosedSlices(const std::string& output, const std::string& streamerId) {
  // Off the watch: ffprobe reads the slice, behind any rewrite under way.
  rewrites_.submit([this, output, streamerId, ffprobe = remuxOptions(false).ffprobePath](const utils::CancelToken& closing) {
    library_.measureRecording(recordSaveRoot(host_.settings()), output, streamerId, ffprobe, closing);
  });
}

RemuxOptions Detector::remuxOptions(bool leftover) const {
  RemuxOptions options;
  options.ffmpegPath = ffmpegPath_;
  options.ffprobePath = ffprobeBeside(ffmpegPath_);
  options.leftover = leftover;
  return options;
}

void Detector::finishRecording(const notify::RecordingEvent& finished, const std::string& recordFormat,
                               bool remux) {
  if (!remux) {
    host_.recordingEvent(finished);
    // Its length, for the recordings tab: read from the file, off the worker.
    rewrites_.submit([this, finished, ffprobe = remuxOptions(false).ffprobePath](const utils::CancelToken& closing) {
      library_.measureRecording(recordSaveRoot(host_.settings()), finished.file, finished.streamerId, ffprobe, closing);
    });
    return;
  }
  // The conversion reads the whole file: not on the worker, which may resume meanwhile.
  // Claimed before the attempt lets go of its output, so that no deletion falls between
  // the recording and its rewrite.
  auto claim = std::make_shared<RewriteClaims::Claim>(rewriteClaims_->claim(finished.file));
  rewrites_.submit([this, finished, recordFormat, claim, options = remuxOptions(false)](const utils::CancelToken& closing) {
    notify::RecordingEvent event = finished;
    RemuxOutcome remuxed = remuxRecording(options, event.file, recordFormat, closing);
    *claim = RewriteClaims::Claim();  // in place now (or kept as it was): it may go
    event.file = remuxed.path;
    event.bytes = recordedBytes(event.file);
    host_.recordingEvent(event);
    library_.measureRecording(recordSaveRoot(host_.settings()), event.file, event.streamerId, options.ffprobePath,
                              closing);
  });
}

}  // namespace ombrix
