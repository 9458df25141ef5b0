#include "core/chat/chat_index_cache.h"

#include <algorithm>

namespace ombrix::chat {

namespace fs = std::filesystem;

std::optional<ChatIndex> ChatIndexCache::indexOf(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type modified = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  ChatIndex index;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(file); it != entries_.end()) {
      it->second.lastUse = ++uses_;
      if (it->second.size == size && it->second.modified == modified) return it->second.index;
      // Grown: the lines read stay as they were. Shorter: another file now.
      if (size >= it->second.index.readBytes) index = it->second.index;
    }
  }
  if (extendChatIndex(file, index)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (entries_.size() >= mostFiles_ && entries_.find(file) == entries_.end()) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    }));
  }
  entries_[file] = Entry{size, modified, index, ++uses_};
  return index;
}

}  // namespace ombrix::chat
