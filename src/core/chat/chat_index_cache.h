#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "core/chat/chat_replay.h"

namespace ombrix::chat {

// The indexes of the chat files looked at lately, each kept while its file keeps the size
// and time it had, and read on from where it stopped when the file grew (a recording
// being written): the list and the player ask again and again without reading a long
// broadcast's chat each time. Any thread; the disk is read outside the lock.
class ChatIndexCache {
 public:
  explicit ChatIndexCache(std::size_t mostFiles = 512) : mostFiles_(mostFiles) {}

  // The index of the file as it is now; nullopt when it is not a file that reads.
  [[nodiscard]] std::optional<ChatIndex> indexOf(const std::filesystem::path& file);

 private:
  struct Entry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    ChatIndex index;
    std::size_t lastUse = 0;
  };

  const std::size_t mostFiles_;
  std::mutex mutex_;  // guards entries_ and uses_
  std::map<std::filesystem::path, Entry> entries_;
  std::size_t uses_ = 0;
};

}  // namespace ombrix::chat
