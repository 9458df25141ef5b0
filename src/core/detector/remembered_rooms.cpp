#include "core/detector/remembered_rooms.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/log/logger.h"
#include "platform/file.h"

namespace ombrix {

namespace {

// A room ID becomes part of an address: digits only, of a sane length.
bool isRoomId(const std::string& id) {
  return !id.empty() && id.size() <= 24 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

RememberedRooms::RememberedRooms(std::string file) : file_(std::move(file)) {}

void RememberedRooms::load(const std::vector<std::string>& watched) {
  std::map<std::string, std::string> rooms;
  auto text = platform::readFile(file_);
  if (text) {
    nlohmann::json doc = nlohmann::json::parse(text.value(), nullptr, false);
    const nlohmann::json* entries = nullptr;
    if (doc.is_object()) {
      auto it = doc.find("rooms");
      if (it != doc.end() && it->is_object()) entries = &*it;
    }
    if (entries == nullptr) {
      OLOG("⚠️ 直播间记录文件无法读取，已忽略: {}", file_);
    } else {
      for (auto it = entries->begin(); it != entries->end(); ++it) {
        if (!it.value().is_string()) continue;
        std::string room = it.value().get<std::string>();
        if (!isRoomId(room)) continue;
        if (std::find(watched.begin(), watched.end(), it.key()) == watched.end()) continue;
        rooms.emplace(it.key(), std::move(room));
      }
    }
  }
  std::lock_guard lock(mutex_);
  rooms_ = std::move(rooms);
}

std::optional<std::string> RememberedRooms::roomOf(const std::string& userPage) const {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(userPage);
  if (it == rooms_.end()) return std::nullopt;
  return it->second;
}

void RememberedRooms::remember(const std::string& userPage, const std::string& roomId) {
  if (!isRoomId(roomId)) return;
  std::lock_guard lock(mutex_);
  auto [it, added] = rooms_.try_emplace(userPage, roomId);
  if (!added) {
    if (it->second == roomId) return;
    it->second = roomId;
  }
  OLOG("📝 记住主页的直播间: {} -> {}", userPage, roomId);
  saveLocked();
}

void RememberedRooms::saveLocked() const {
  nlohmann::ordered_json rooms = nlohmann::ordered_json::object();
  for (const auto& [page, room] : rooms_) rooms[page] = room;
  std::string text = nlohmann::ordered_json{{"rooms", rooms}}.dump(2, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace);
  std::string folder = std::filesystem::path(file_).parent_path().string();
  Status err = folder.empty() ? std::nullopt : platform::createDirectories(folder, 0755);
  if (!err) err = platform::writeFileAtomically(file_, text + "\n", 0644);
  // The memory keeps working without the file; only a restart forgets.
  if (err) OLOG("⚠️ 保存直播间记录失败: {}, err: {}", file_, err->message());
}

}  // namespace ombrix
