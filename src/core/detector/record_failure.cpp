#include "core/detector/record_failure.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrix {

namespace record_failure {

namespace {

// The error output's words and what they mean for the user, most telling first: one
// output can hold several (a refused write also fails the muxer).
struct Sign {
  std::string_view words;
  std::string_view reason;
};

constexpr std::array kSigns{
    Sign{"No space left on device", "磁盘已满，请清理磁盘或在设置中更换保存路径"},
    Sign{"Permission denied", "保存路径无法写入（没有写入权限），请在设置中更换保存路径或修改其权限"},
    Sign{"Read-only file system", "保存路径所在磁盘只读，请在设置中更换保存路径"},
    Sign{"403 Forbidden", "直播流拒绝访问（HTTP 403），将稍后自动重试"},
    Sign{"404 Not Found", "直播流地址已失效（HTTP 404），将稍后自动重试"},
    Sign{"Connection refused", "无法连接直播流，请检查网络，将稍后自动重试"},
    Sign{"Connection timed out", "无法连接直播流，请检查网络，将稍后自动重试"},
    Sign{"Failed to resolve", "无法连接直播流，请检查网络，将稍后自动重试"},
    Sign{"Invalid data found", "直播流格式无法识别，将稍后自动重试"},
};

constexpr std::size_t kShownBytes = 200;

// The last line with text in it.
std::string lastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of(" \r\n\t");
  if (end == std::string::npos) return {};
  std::size_t begin = text.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, end + 1 - begin);
}

// At most `bytes` of `text`, cut before a character rather than inside it, with any
// invalid byte replaced: the reason travels to the page as JSON.
std::string shownPart(const std::string& text, std::size_t bytes) {
  std::size_t end = std::min(bytes, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  const std::string quoted =
      nlohmann::json(text.substr(0, end)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

}  // namespace

std::string unsupportedAddress() { return "直播流地址无法录制，将稍后自动重试"; }

std::string lowDiskSpace() { return "保存路径所在磁盘剩余空间不足 1 GB，请清理磁盘或在设置中更换保存路径"; }

std::string folderNotCreated(const std::string& why) {
  return "无法创建保存目录（" + why + "），请在设置中检查保存路径";
}

std::string ffmpegMissing(const std::string& program) {
  return "找不到 FFmpeg（" + program + "），请安装 FFmpeg 或将其放在程序所在目录";
}

std::string failedRun(const std::string& errorOutput, const std::string& error) {
  for (const Sign& sign : kSigns) {
    if (errorOutput.find(sign.words) != std::string::npos) return std::string(sign.reason);
  }
  std::string detail = lastLine(errorOutput);
  if (detail.empty()) detail = error;
  // ffmpeg's own words may be cut anywhere: the card gets whole characters.
  detail = shownPart(detail, kShownBytes);
  return "FFmpeg 录制失败：" + (detail.empty() ? std::string("未知错误") : detail) + "，将稍后自动重试";
}

}  // namespace record_failure

std::chrono::milliseconds recordRetryDelay(std::chrono::milliseconds pause, int failedInARow) {
  constexpr std::chrono::milliseconds kLongest = std::chrono::minutes(10);
  std::chrono::milliseconds delay = std::max(pause, std::chrono::milliseconds(1));
  for (int i = 1; i < failedInARow && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

}  // namespace ombrix
