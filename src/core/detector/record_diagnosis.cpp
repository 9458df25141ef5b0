/*
 * Turns a failed ffmpeg run into log lines. The error output is first cut to its tail, and the
 * keyword hints search that tail alone, so a message further back gives none. Disk space, folder
 * state and run length are then checked whatever the output said, so several warnings can appear
 * together.
 */
#include "core/detector/record_diagnosis.h"

#include <algorithm>

#include "core/detector/disk_check.h"
#include "core/log/logger.h"
#include "platform/file.h"

namespace ombrix {

namespace {

constexpr std::size_t kTailBytes = 2000;

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string errorOutputTail(const std::string& errorOutput, std::size_t errorBytes) {
  // The text may already be the end of a longer output: 1500 bytes kept of 5000 come back whole
  // but still led by "...", since errorBytes shows the loss.
  if (errorBytes <= kTailBytes && errorOutput.size() <= kTailBytes) return errorOutput;
  std::size_t keep = std::min(kTailBytes, errorOutput.size());
  return "..." + errorOutput.substr(errorOutput.size() - keep);
}

void diagnoseFailedRun(const FailedRun& run) {
  OLOG("❌ 录制出错: {} (录制时长: {:.1f}秒)", run.error, run.elapsedSeconds);
  OLOG("📹 录制URL: {}", run.recordUrl);
  OLOG("📁 保存路径: {}", run.outputPath);

  std::string tail = errorOutputTail(run.errorOutput, run.errorBytes);
  if (!tail.empty()) {
    OLOG("📝 FFmpeg错误输出:\n{}", tail);
    // Independent tests: one output can give several hints.
    if (contains(tail, "HTTP error") || contains(tail, "404")) {
      OLOG("⚠️ 检测到HTTP错误，直播源可能已失效");
    }
    if (contains(tail, "Connection refused") || contains(tail, "timed out")) {
      OLOG("⚠️ 网络连接失败，请检查网络连接");
    }
    if (contains(tail, "Invalid data found")) {
      OLOG("⚠️ 数据格式错误，可能直播源格式不支持");
    }
  }

  if (!checkDiskSpace(run.saveRoot, 104857600)) OLOG("⚠️ 磁盘空间不足，可能导致录制失败");
  if (platform::fileState(run.recordFolder) == platform::FileState::kMissing) {
    OLOG("⚠️ 录制目录不存在，可能已被删除: {}", run.recordFolder);
  }
  // A run of 2.9 seconds gets the first hint, one of 3.0 the second, and one of 10 or more
  // neither.
  if (run.elapsedSeconds < 3) {
    OLOG("⚠️ 录制在3秒内失败，很可能是URL失效或FFmpeg配置问题");
    OLOG("💡 建议: 1) 检查直播源URL是否有效 2) 确认FFmpeg安装正确");
  } else if (run.elapsedSeconds < 10) {
    OLOG("⚠️ 录制在短时间内失败，可能是网络连接或推流问题");
  }
  OLOG("💡 FFmpeg路径: {}", run.ffmpegPath);
}

}  // namespace ombrix
