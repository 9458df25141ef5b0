/*
 * Takes the lock on the data folder, then clears out the temporary files an interrupted save left
 * there. The removal waits for the lock: until it is held, a matching file could belong to a save
 * another program is still writing.
 */
#include "core/app/data_folder.h"

#include <re2/re2.h>

#include <filesystem>
#include <system_error>

#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "platform/utf8_path.h"

namespace ombrix {

std::size_t removeStaleSaveFiles(const std::string& folder) {
  // The name writeFileAtomically gives its temporary file.
  static const RE2 kTemporary(R"(\..+\.tmp\d+)");
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty loop, so the count is 0.
  for (const auto& entry : std::filesystem::directory_iterator(platform::utf8Path(folder), ec)) {
    std::string name = platform::utf8String(entry.path().filename());
    if (!entry.is_regular_file(ec) || !RE2::FullMatch(name, kTemporary)) continue;
    if (std::filesystem::remove(entry.path(), ec)) {
      OLOG("🧹 已删除上次未完成保存留下的临时文件: {}", platform::utf8String(entry.path()));
      ++removed;
    }
  }
  return removed;
}

Result<platform::FolderLock> claimDataFolder() {
  std::string folder = utils::joinPath(utils::GetAppDir(), "data");
  platform::FolderLockAttempt attempt = platform::lockFolder(folder);
  // Tested before the missing lock, so that a folder in use and a failed attempt get different
  // messages.
  if (attempt.heldElsewhere) {
    std::string who = attempt.holder.empty() ? "另一个 Ombrix" : "另一个 Ombrix（进程 " + attempt.holder + "）";
    return Error(who + "正在使用此工作目录的数据文件夹 " + folder +
                 "：同一工作目录只能运行一个 Ombrix，请先关闭它，或在另一个目录中启动");
  }
  if (!attempt.lock) return Error::wrap("无法锁定数据文件夹 " + folder, Error(attempt.error));
  removeStaleSaveFiles(folder);
  return std::move(*attempt.lock);
}

}  // namespace ombrix
