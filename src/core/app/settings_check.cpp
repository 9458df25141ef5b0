/*
 * Validates settings given as JSON before they are used, returning the first problem as an error
 * or nothing when all is well. checkSettings() takes the global settings, checkStreamerSettings()
 * one streamer's own; both read numbers through wholeNumber(), so they agree on what counts as
 * whole. The JSON passed in is never changed or converted, so callers read the values from it
 * again. checkSavePath() is the one check that touches the disk.
 */
#include "core/app/settings_check.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

// A whole number in JSON: an integer, or a float without a fraction (1e3 is 1000).
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // JSON can hold unsigned values up to 2^64-1, and one above INT64_MAX would turn negative in
    // the conversion below. The unsigned test comes first so that a negative integer is not read
    // as a huge one.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range is tested before the cast, since casting a double that does not fit the integer
    // type is undefined; NaN fails the comparisons too. Within 9.0e15, just under 2^53, each whole
    // number is exact in a double. 1e3 gives 1000, while 1.5 truncates to 1, differs and is
    // refused.
    if (d >= -9.0e15 && d <= 9.0e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

Status checkRange(const nlohmann::json& given, const char* key, const char* label, std::int64_t low,
                  std::int64_t high) {
  // An absent member passes, but one present as null is refused, because wholeNumber() finds no
  // number in it.
  if (!given.contains(key)) return std::nullopt;
  auto number = wholeNumber(given[key]);
  if (number && *number >= low && *number <= high) return std::nullopt;
  return Error(fmt::format("{}必须是 {} 到 {} 之间的整数（秒）", label, low, high));
}

template <class Choices>
Status checkChoice(const nlohmann::json& given, const char* key, const char* label, const Choices& choices) {
  if (!given.contains(key)) return std::nullopt;
  const nlohmann::json& value = given[key];
  if (value.is_string()) {
    for (std::string_view c : choices) {
      if (value.get<std::string>() == c) return std::nullopt;
    }
  }
  return Error(fmt::format("{}不是可选的值之一", label));
}

template <class Choices>
std::string listed(const Choices& choices) {
  std::string out;
  for (std::string_view c : choices) {
    if (!out.empty()) out += "、";
    out += c;
  }
  return out;
}

}  // namespace

Status checkStreamerSettings(const nlohmann::json& given) {
  if (!given.is_object()) return Error("主播的录制设置必须是一个对象，例如 {\"recordFormat\": \"flv\"}");
  constexpr const char* kUseGlobal = "，或 null（使用全局设置）";
  // An empty object passes and asks for no change. Each branch either continues or returns, so the
  // error after them is reached only by an unknown key.
  for (const auto& [key, value] : given.items()) {
    if (key == "recordQuality") {
      if (value.is_null() || (value.is_string() && isOfferedQuality(value.get<std::string>()))) continue;
      return Error("录制质量必须是 " + listed(kRecordQualities) + " 之一" + kUseGlobal);
    }
    if (key == "recordFormat") {
      if (value.is_null() || (value.is_string() && isOfferedFormat(value.get<std::string>()))) continue;
      return Error("录制格式必须是 " + listed(kRecordFormats) + " 之一" + kUseGlobal);
    }
    if (key == "sliceDuration") {
      if (value.is_null()) continue;
      // The number serves the range test alone: applyMember() converts the member again, so 600.0
      // passes here and is stored as 600. Loosening this test would let that conversion cut off
      // fractions.
      auto number = wholeNumber(value);
      if (number && *number >= 0 && *number <= kMaxDurationSetting) continue;
      return Error(fmt::format("切片时长必须是 0 到 {} 之间的整数（秒）{}", kMaxDurationSetting, kUseGlobal));
    }
    // A long name is not repeated (and never cut inside a character).
    const std::string named = key.size() <= 40 ? "「" + key + "」" : "";
    return Error("未知的录制设置项" + named + "：可以设置的是 recordQuality、recordFormat 和 sliceDuration");
  }
  return std::nullopt;
}

Status checkSavePath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto refuse = [&](const std::string& why) {
    return Error("保存路径无法使用：" + path + "（" + why + "）。请填写一个已存在或可以创建、并且可以写入的文件夹");
  };
  // This comes before the folder test so that a path not there yet can pass. A folder created here
  // stays.
  if (auto error = platform::createDirectories(path, 0755)) return refuse("无法创建该文件夹：" + error->message());
  std::error_code ec;
  // With ec given, a failed query yields false instead of throwing, and the path is refused.
  if (!std::filesystem::is_directory(platform::utf8Path(path), ec)) return refuse("不是文件夹");
  // The process id in the name keeps two programs that check the same folder from using one probe
  // file.
  const std::string probe =
      platform::utf8String(platform::utf8Path(path) / (".ombrix-write-check-" + std::to_string(::getpid())));
  if (auto error = platform::writeFile(probe, "ombrix", 0600)) return refuse("无法在其中写入文件：" + error->message());
  std::filesystem::remove(platform::utf8Path(probe), ec);
  return std::nullopt;
}

Status checkSettings(const nlohmann::json& sent) {
  if (!sent.is_object()) return Error("设置必须是一个对象");
  // The store matches names without regard to case: so does the check.
  nlohmann::json given = nlohmann::json::object();
  for (const auto& [key, value] : sent.items()) {
    std::string lowered = key;
    // The cast matters for keys with bytes above 127, as in UTF-8 text: std::tolower is undefined
    // for a negative char.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"detectionInterval", "sliceDuration", "limitDuration", "recordQuality",
                              "recordFormat", "startDetection", "savePath"}) {
      std::string k = known;
      for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (k == lowered) given[known] = value;
    }
  }
  // The whole list is built before the loop starts, so its order decides which problem is
  // reported: with an interval of 3 and an unknown format, the interval is named.
  for (const Status& problem :
       {checkRange(given, "detectionInterval", "检测频率", kMinDetectionInterval, kMaxDetectionInterval),
        checkRange(given, "sliceDuration", "切片时长", 0, kMaxDurationSetting),
        checkRange(given, "limitDuration", "限制时长", 0, kMaxDurationSetting),
        checkChoice(given, "recordQuality", "录制质量", kRecordQualities),
        checkChoice(given, "recordFormat", "录制格式", kRecordFormats),
        checkChoice(given, "startDetection", "启动时的检测", std::array<std::string_view, 3>{"resume", "always", "never"})}) {
    if (problem) return problem;
  }
  // Left until last because checkSavePath() creates folders and writes a file: a setting refused
  // above leaves the disk untouched. A null path passes without that check.
  if (given.contains("savePath")) {
    const nlohmann::json& path = given["savePath"];
    if (!path.is_string() && !path.is_null()) return Error("保存路径必须是文本");
    if (path.is_string()) return checkSavePath(path.get<std::string>());
  }
  return std::nullopt;
}

}  // namespace ombrix
