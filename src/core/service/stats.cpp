/*
 * Keeps the visit statistics in memory and fills them from a JSON file. The getters take the lock
 * shared and return copies, so a caller holds no reference into data that a load may change.
 * GetStatsService ties the two together by loading before it first hands the record out.
 */
#include "core/service/stats.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/utils/helper.h"
#include "core/utils/time_format.h"
#include "platform/file.h"

namespace ombrix {

std::int64_t StatsData::TotalVisits() const {
  std::shared_lock lock(mutex_);
  return totalVisits_;
}

std::map<std::string, std::int64_t> StatsData::UniqueVisitors() const {
  std::shared_lock lock(mutex_);
  return uniqueVisitors_;
}

std::string StatsData::LastUpdated() const {
  std::shared_lock lock(mutex_);
  return lastUpdated_;
}

Status StatsData::load(const std::string& workDir) {
  std::unique_lock lock(mutex_);
  std::string dataDir = utils::joinPath(workDir, "data");
  if (auto err = platform::createDirectories(dataDir, 0755)) {
    return Error::wrap("创建data目录失败", *err);
  }
  std::string path = utils::joinPath(dataDir, "stats.json");
  // Only a missing file counts as a fresh start with zero counts; one that exists but cannot be
  // read is reported as an error and leaves the members alone.
  if (platform::fileState(path) == platform::FileState::kMissing) {
    totalVisits_ = 0;
    uniqueVisitors_.clear();
    lastUpdated_ = utils::formatRfc3339(std::chrono::system_clock::now());
    return std::nullopt;
  }
  auto text = platform::readFile(path);
  if (!text) return Error::wrap("读取统计文件失败", text.error());
  // Members are decoded one by one, so those read before a bad one keep their values.
  try {
    auto doc = nlohmann::json::parse(text.value());
    if (!doc.is_object()) throw std::runtime_error("统计数据不是对象");
    // An absent or null member keeps its present value. With total_visits 5 and unique_visitors
    // {"a":1,"b":"x"}, the 5 and a=1 stay, "b" throws, and last_updated is not reached.
    if (auto it = doc.find("total_visits"); it != doc.end() && !it->is_null()) {
      totalVisits_ = it->get<std::int64_t>();
    }
    if (auto it = doc.find("unique_visitors"); it != doc.end() && !it->is_null()) {
      for (const auto& [key, value] : it->items()) uniqueVisitors_[key] = value.get<std::int64_t>();
    }
    if (auto it = doc.find("last_updated"); it != doc.end() && !it->is_null()) {
      lastUpdated_ = it->get<std::string>();
    }
  } catch (const std::exception& e) {
    return Error::wrap("解析统计数据失败", Error(e.what()));
  }
  return std::nullopt;
}

StatsData& GetStatsService() {
  static StatsData instance;
  static std::once_flag once;
  // Callers arriving during the load wait in call_once, so none sees a half-filled record.
  std::call_once(once, [] { (void)instance.load(utils::GetAppDir()); });
  return instance;
}

}  // namespace ombrix
