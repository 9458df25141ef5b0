/*
 * Keeps nicknames by link in one map shared by the whole process, guarded by a shared mutex: a
 * write takes it exclusively, while lookups may run side by side.
 */
#include "core/service/douyin/nickname_cache.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/log/logger.h"
#include "core/log/shown.h"

namespace ombrix::douyin {

namespace {

struct NicknameCache {
  std::shared_mutex mutex;
  std::map<std::string, std::string> entries;
};

// The one piece of process-wide state of Douyin resolution; lives as long as the process.
NicknameCache& cache() {
  // Built on the first call; the language makes that safe when several threads arrive at once.
  static NicknameCache instance;
  return instance;
}

}  // namespace

void cacheNickname(const std::string& link, const std::string& nickname, CacheNote note) {
  NicknameCache& c = cache();
  // Held through the logging too, so the lines appear in the order of the writes.
  std::unique_lock lock(c.mutex);
  c.entries[link] = nickname;
  switch (note) {
    case CacheNote::kUserPage:
      OLOG("📝 缓存昵称: {} -> {}", log::shown(link), log::shown(nickname));
      break;
    case CacheNote::kLiveRoom:
      OLOG("📝 缓存直播间昵称: {} -> {}", log::shown(link), log::shown(nickname));
      break;
    case CacheNote::kStreamer:
      OLOG("📝 缓存主播昵称: {} -> {}", log::shown(link), log::shown(nickname));
      break;
  }
}

std::string GetCachedNickname(const std::string& link) {
  NicknameCache& c = cache();
  std::shared_lock lock(c.mutex);
  // operator[] would insert a missing link, a write that the shared lock does not allow.
  auto it = c.entries.find(link);
  return it == c.entries.end() ? std::string() : it->second;
}

}  // namespace ombrix::douyin
