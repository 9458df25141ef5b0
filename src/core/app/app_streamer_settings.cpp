// One streamer's own recording settings (quality, format, slice duration), set from its
// card; the others keep the global ones.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "core/app/app.h"
#include "core/app/settings_check.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/storage/streamer_settings.h"

namespace ombrix {

namespace {

// What one member of the page's object asks for: nullopt to leave the value, an empty
// optional inside to go back to the global value.
template <class T>
void applyMember(const nlohmann::json& given, const char* key, std::optional<T>& target) {
  auto it = given.find(key);
  if (it == given.end()) return;
  if (it->is_null()) {
    target.reset();
  } else if constexpr (std::is_same_v<T, std::string>) {
    target = it->get<std::string>();
  } else {
    // checkStreamerSettings let through only whole numbers (1e3 included).
    target = it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
  }
}

std::string describe(const Streamer& s) {
  if (!hasOwnRecordingSettings(s)) return "全部使用全局设置";
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (s.RecordQuality) add("质量 " + *s.RecordQuality);
  if (s.RecordFormat) add("格式 " + *s.RecordFormat);
  if (s.SliceDuration) add(fmt::format("切片 {} 秒", *s.SliceDuration));
  return out;
}

}  // namespace

Status App::UpdateStreamerSettings(const std::string& id, const nlohmann::json& given) {
  if (auto problem = checkStreamerSettings(given)) return problem;
  std::unique_lock lock(mutex);
  if (auto error = rereadUnreadableFile()) return error;
  auto it = std::find_if(streamers.begin(), streamers.end(), [&](const Streamer& s) { return s.ID == id; });
  if (it == streamers.end()) return Error("主播不在列表中");
  const Streamer previous = *it;
  applyMember(given, "recordQuality", it->RecordQuality);
  applyMember(given, "recordFormat", it->RecordFormat);
  applyMember(given, "sliceDuration", it->SliceDuration);
  if (auto error = saveStreamers()) {
    *it = previous;
    return error;
  }
  announceStreamers();
  // A recording under way keeps what it started with: each one reads the settings as it begins.
  OLOG("主播 {} 的录制设置: {}（从下一次录制起生效）", log::shown(it->Name), describe(*it));
  return std::nullopt;
}

}  // namespace ombrix
