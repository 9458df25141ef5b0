#include "core/config/storage_settings_save.h"

#include <cmath>

#include <fmt/format.h>

#include "core/config/ini_edit.h"
#include "platform/file.h"

namespace ombrix::config {

namespace {

// "20", "2.5", "0.25": no trailing zeros.
std::string number(double value) {
  std::string text = fmt::format("{:.2f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Why `name` would not read back as one item of keep_all; empty when it would.
std::string unwritable(const std::string& name) {
  if (name.find_first_of(",\r\n") != std::string::npos || name.find("，") != std::string::npos) {
    return "含有逗号或换行";
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] == ';' && (name[i - 1] == ' ' || name[i - 1] == '\t')) return "含有空格后的分号";
  }
  return {};
}

}  // namespace

Status saveStorageSettings(const StorageSettings& settings, const std::string& path) {
  if (settings.keepFreeGb && (!std::isfinite(*settings.keepFreeGb) || *settings.keepFreeGb < 0)) {
    return Error("保留可用空间必须是不小于 0 的数");
  }
  if (settings.keepDays < 0) return Error("保留天数必须是不小于 0 的整数");
  std::string list;
  for (const std::string& name : settings.keepAll) {
    if (std::string why = unwritable(name); !why.empty()) return Error("主播名称" + why + "，无法写入配置: " + name);
    if (name.empty()) continue;
    list += (list.empty() ? "" : ", ") + name;
  }
  std::string text;
  if (platform::fileState(path) != platform::FileState::kMissing) {
    auto read = platform::readFile(path);
    if (!read) return Error::wrap("读取配置文件失败", read.error());
    text = std::move(read).value();
  }
  const std::vector<IniChange> changes = {
      {"keep_free_gb", settings.keepFreeGb ? std::optional(number(*settings.keepFreeGb)) : std::nullopt},
      {"keep_days", std::to_string(settings.keepDays)},
      {"keep_all", list.empty() ? std::nullopt : std::optional(list)},
  };
  const std::string updated = withValues(text, "storage", changes);
  if (Status err = platform::writeFileAtomically(path, updated, 0644)) return Error::wrap("保存配置文件失败", *err);
  // Only [storage] changes: the rest of the record stays as it was read.
  Config now = *current();
  now.storage = parse(updated, path)->storage;
  setCurrent(std::move(now));
  return std::nullopt;
}

}  // namespace ombrix::config
