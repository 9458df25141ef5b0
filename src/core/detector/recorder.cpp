// One recording attempt: checks, the ffmpeg run, the recordings table and the diagnosis.
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "core/app/app.h"
#include "core/detector/detector.h"
#include "core/detector/disk_check.h"
#include "core/detector/ffmpeg_args.h"
#include "core/detector/ffmpeg_run.h"
#include "core/detector/record_diagnosis.h"
#include "core/detector/record_naming.h"
#include "core/detector/record_output.h"
#include "core/log/logger.h"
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

std::int64_t wholeSecondsSince(std::chrono::system_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start).count();
}

}  // namespace

void Detector::doRecord(const utils::CancelToken& cancel, const douyin::StreamInfo& stream,
                        const Streamer& streamer) {
  // Read afresh, so that a change applies from the next attempt on.
  const AppSettings settings = app_.GetSettings();
  const std::string name = recordName(stream.AnchorName);
  const std::string saveRoot = recordSaveRoot(settings);
  const std::string recordFolder = utils::joinPath(saveRoot, name);

  // Only network streams reach ffmpeg: its protocol list would also let it read local
  // files named by the room data.
  if (!isRecordableUrl(stream.RecordURL)) {
    OLOG("❌ 不支持的直播流地址，已放弃录制: {}", stream.RecordURL);
    return;
  }
  if (!checkDiskSpace(saveRoot, kRequiredToStart)) {
    OLOG("❌ 磁盘空间不足，无法开始录制: {}", saveRoot);
    return;
  }
  if (auto err = platform::createDirectories(recordFolder, 0755)) {
    OLOG("❌ 创建目录失败: {}, err: {}", recordFolder, err->message());
    return;
  }

  const bool segmented = settings.SliceDuration >= 1;
  // Held until the attempt ends: no other recording writes this path meanwhile.
  const RecordOutput output = claimRecordOutput(recordFolder, name, recordStartStamp(std::chrono::system_clock::now()),
                                                settings.RecordFormat, segmented);
  const std::string& fileName = output.fileName();
  const std::string& outputPath = output.path();
  const std::vector<std::string> args =
      ffmpegArguments(stream.RecordURL, output.ffmpegTarget(), settings.SliceDuration, settings.RecordFormat);

  OLOG("========== 开始录制 ==========");
  OLOG("🎬 主播: {}", name);
  OLOG("📹 录制URL: {}", stream.RecordURL);
  OLOG("📁 保存目录: {}", recordFolder);
  OLOG("📝 文件名: {}", fileName);
  OLOG("⚙️  FFmpeg路径: {}", ffmpegPath_);
  OLOG("🔧 FFmpeg完整命令: {} {}", ffmpegPath_, formatArgumentList(args));

  if (!ffmpegFound(ffmpegPath_)) {
    OLOG("❌ FFmpeg不存在: {}", ffmpegPath_);
    return;
  }
  OLOG("✅ FFmpeg文件存在");

  if (platform::fileState(recordFolder) == platform::FileState::kMissing) {
    OLOG("⚠️ 保存目录不存在，尝试创建: {}", recordFolder);
    if (auto err = platform::createDirectories(recordFolder, 0755)) {
      OLOG("❌ 创建保存目录失败: {}", err->message());
      return;
    }
  }
  OLOG("✅ 保存目录存在: {}", recordFolder);
  OLOG("🚀 准备启动FFmpeg进程...");

  const auto startTime = std::chrono::system_clock::now();
  {
    std::unique_lock lock(app_.mutex);
    app_.recordings[streamer.ID] = RecordingInfo{streamer.ID, startTime, 0, 0, "recording"};
  }

  FfmpegRun run;
  double elapsed = 0;
  {
    utils::CancelToken done;
    // Joined before the outcome is written: it ends within moments of `done`.
    std::jthread supervisor([&] {
      try {
        monitorRecording(cancel, recordFolder, saveRoot, done);
      } catch (const std::exception& e) {
        OLOG("❌ 录制监控异常结束: {}", e.what());
      }
    });
    OLOG("▶️  FFmpeg进程启动中...");
    const auto launched = std::chrono::steady_clock::now();
    try {
      run = runFfmpeg(ffmpegPath_, args, cancel);
    } catch (const std::exception& e) {
      run = FfmpegRun{};
      run.error = e.what();
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    done.cancel();
  }
  OLOG("⏹️  FFmpeg进程已结束 (运行时长: {:.2f}秒)", elapsed);

  if (run.success) {
    OLOG("✅ 录制完成");
  } else {
    diagnoseFailedRun(FailedRun{run.error, elapsed, stream.RecordURL, outputPath, run.errorOutput,
                                run.errorBytes, saveRoot, recordFolder, ffmpegPath_});
  }

  std::unique_lock lock(app_.mutex);
  auto it = app_.recordings.find(streamer.ID);
  if (it != app_.recordings.end()) {
    it->second.Status = run.success ? "completed" : "error";
    it->second.Duration = wholeSecondsSince(it->second.StartTime);
  }
}

}  // namespace ombrix
