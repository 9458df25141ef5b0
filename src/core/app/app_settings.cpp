// Settings and the desktop actions of a streamer card.
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/app/app.h"
#include "core/app/settings_check.h"
#include "core/log/shown.h"
#include "core/naming/folder_names.h"
#include "core/naming/record_naming.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "platform/chrome_locator.h"
#include "platform/desktop.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

// The settings offered when the data file cannot be read: recordings under the user's
// documents rather than beside the program.
AppSettings unreadableFileDefaults() {
  AppSettings s = defaultSettings();
  if (auto home = platform::homeDirectory()) {
    s.SavePath = utils::joinPath(utils::joinPath(utils::joinPath(*home, "Documents"), "Ombrix"), "video");
  }
  return s;
}

}  // namespace

std::optional<Streamer> App::findStreamer(const std::string& id) {
  std::shared_lock lock(mutex);
  for (const auto& s : streamers) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

AppSettings App::GetSettings() {
  auto doc = storage_.LoadData();
  return doc ? doc->Settings : unreadableFileDefaults();
}

// The settings are always read from the file; a file repaired on disk also gives its
// list back here. The App's lock is taken only then, so that a settings change does not
// wait behind an add (which holds it through its probes).
Status App::UpdateSettings(const AppSettings& settings) {
  if (unreadable_) {
    std::unique_lock lock(mutex);
    if (auto error = rereadUnreadableFile()) return error;
  }
  if (auto error = storage_.SaveSettings(settings)) return error;
  announceSettings();
  return std::nullopt;
}

Status App::UpdateSettings(const nlohmann::json& given) {
  // Nothing is stored unless every member the page sent is usable.
  if (!given.is_null()) {
    if (auto problem = checkSettings(given)) {
      OLOG("❌ 设置未保存: {}", log::shown(problem->message()));
      return problem;
    }
  }
  if (unreadable_) {
    std::unique_lock lock(mutex);
    if (auto error = rereadUnreadableFile()) return error;
  }
  if (auto error = storage_.MergeSettings(given)) return error;
  announceSettings();
  return std::nullopt;
}

Status App::OpenDirectory(const std::string& id) {
  auto streamer = findStreamer(id);
  if (!streamer) return std::nullopt;
  std::string root = recordSaveRoot(GetSettings());
  std::string name = streamerFolderName(streamer->Name);
  std::string folder = name.empty() ? root : utils::joinPath(root, name);
  if (auto err = platform::createDirectories(folder, 0755)) {
    OLOG("创建目录失败: {}, err: {}", folder, err->message());
    return err;
  }
  return platform::openFolderInFileManager(folder);
}

Status App::OpenStreamerPage(const std::string& id) {
  auto streamer = findStreamer(id);
  if (!streamer) return std::nullopt;
  if (auto shellCtx = shell()) {
    if (auto err = shellCtx->openUrl(streamer->URL)) OLOG("⚠️ 打开链接失败: {}", err->message());
  }
  return std::nullopt;
}

Result<std::string> App::SelectDirectory() {
  std::string start = GetSettings().SavePath;
  if (start.empty()) {
    start = platform::homeDirectory().value_or(
        platform::utf8String(platform::utf8Path(utils::GetCurrentPath()).parent_path()));
  }
  if (platform::fileState(start) != platform::FileState::kExists) {
    start = platform::utf8String(platform::utf8Path(start).parent_path());
  }
  auto shellCtx = shell();
  if (!shellCtx) return Error("窗口尚未就绪，无法打开文件夹选择对话框");
  return shellCtx->selectDirectory("选择视频保存路径", start);
}

nlohmann::ordered_json App::CheckChromeInstalled() {
  OLOG("🔍 检查Chrome浏览器是否已安装...");
  std::vector<std::string> candidates;
  if (std::string configured = config::current()->network.chromePath; !configured.empty()) {
    candidates.push_back(configured);
  }
  for (auto& c : platform::chromeCandidates()) candidates.push_back(std::move(c));
  for (const auto& path : candidates) {
    if (platform::fileState(path) == platform::FileState::kExists) {
      OLOG("✅ 找到Chrome浏览器: {}", path);
      return {{"installed", true}, {"path", path}};
    }
  }
  OLOG("❌ 未检测到Chrome浏览器");
  return {{"installed", false}, {"message", "未检测到Chrome浏览器，录制功能需要Chrome支持"}};
}

}  // namespace ombrix
