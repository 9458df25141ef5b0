#pragma once

#include <string>

namespace ombrix::douyin {

// Which log line a cache write carries.
enum class CacheNote {
  kUserPage,      // "📝 缓存昵称: %s -> %s"
  kLiveRoom,      // "📝 缓存直播间昵称: %s -> %s"
  kStreamer,      // "📝 缓存主播昵称: %s -> %s"
};

// The process-wide nickname cache: link (exactly as given, no normalisation) to
// nickname. Entries are added or overwritten, never removed. Safe from any thread; the
// lock sits after App's lock in the lock order.

// Sets cache[link] = nickname and logs the note's line, both under the exclusive lock.
void cacheNickname(const std::string& link, const std::string& nickname, CacheNote note);

// The nickname cached for exactly `link`, or empty text.
[[nodiscard]] std::string GetCachedNickname(const std::string& link);

}  // namespace ombrix::douyin
