/*
 * Keeps two maps from user page to room in memory and mirrors them to one JSON file. load replaces
 * both maps from the file, filtered by the watched links and the ID checks; the remember and
 * forget methods change one entry and save both maps again when something really changed. One
 * mutex covers the maps and the saving, so the file follows the changes in the order they were
 * made. A failed save is logged and leaves the maps as they are.
 */
#include "core/detector/remembered_rooms.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/log/logger.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

// A room ID becomes part of an address: digits only, of a sane length.
bool isRoomId(const std::string& id) {
  return !id.empty() && id.size() <= 24 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A 抖音号 becomes part of an address too.
bool isUniqueId(const std::string& id) {
  // The narrow set of characters leaves out "/", "?" and "#", which would change the meaning of
  // the address.
  return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
  });
}

// The entries of `doc[key]` for watched links whose value passes `valid`.
std::map<std::string, std::string> entriesOf(const nlohmann::json& doc, const char* key,
                                             const std::vector<std::string>& watched,
                                             bool (*valid)(const std::string&)) {
  std::map<std::string, std::string> out;
  auto entries = doc.find(key);
  // A missing key is no error: a file with "rooms" but no "ownRooms" loads with an empty second
  // map.
  if (entries == doc.end() || !entries->is_object()) return out;
  for (auto it = entries->begin(); it != entries->end(); ++it) {
    if (!it.value().is_string()) continue;
    std::string value = it.value().get<std::string>();
    if (!valid(value)) continue;
    // Links that are no longer watched are dropped here, and so vanish from the file at the next
    // save.
    if (std::find(watched.begin(), watched.end(), it.key()) == watched.end()) continue;
    out.emplace(it.key(), std::move(value));
  }
  return out;
}

}  // namespace

RememberedRooms::RememberedRooms(std::string file) : file_(std::move(file)) {}

void RememberedRooms::load(const std::vector<std::string>& watched) {
  // Both maps are filled outside the lock and swapped in at the end, so a lookup sees either the
  // old pair or the new one. A file that can't be read empties both.
  std::map<std::string, std::string> rooms;
  std::map<std::string, std::string> ownRooms;
  auto text = platform::readFile(file_);
  if (text) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
    // in the warning below.
    nlohmann::json doc = nlohmann::json::parse(text.value(), nullptr, false);
    if (!doc.is_object() || !doc.contains("rooms") || !doc["rooms"].is_object()) {
      OLOG("⚠️ 直播间记录文件无法读取，已忽略: {}", file_);
    } else {
      rooms = entriesOf(doc, "rooms", watched, isRoomId);
      ownRooms = entriesOf(doc, "ownRooms", watched, isUniqueId);
    }
  }
  std::lock_guard lock(mutex_);
  rooms_ = std::move(rooms);
  ownRooms_ = std::move(ownRooms);
}

std::optional<std::string> RememberedRooms::roomOf(const std::string& userPage) const {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(userPage);
  if (it == rooms_.end()) return std::nullopt;
  return it->second;
}

void RememberedRooms::remember(const std::string& userPage, const std::string& roomId) {
  // A value that fails the check leaves an earlier entry for the page untouched.
  if (!isRoomId(roomId)) return;
  std::lock_guard lock(mutex_);
  // try_emplace does not overwrite, so the old ID can still be compared below; an equal one
  // returns without a log line or a write.
  auto [it, added] = rooms_.try_emplace(userPage, roomId);
  if (!added) {
    if (it->second == roomId) return;
    it->second = roomId;
  }
  OLOG("📝 记住主页的直播间: {} -> {}", userPage, roomId);
  saveLocked();
}

std::optional<std::string> RememberedRooms::ownRoomOf(const std::string& userPage) const {
  std::lock_guard lock(mutex_);
  auto it = ownRooms_.find(userPage);
  if (it == ownRooms_.end()) return std::nullopt;
  return it->second;
}

void RememberedRooms::rememberOwnRoom(const std::string& userPage, const std::string& uniqueId) {
  if (!isUniqueId(uniqueId)) return;
  std::lock_guard lock(mutex_);
  auto [it, added] = ownRooms_.try_emplace(userPage, uniqueId);
  if (!added) {
    if (it->second == uniqueId) return;
    it->second = uniqueId;
  }
  OLOG("📝 记住主页的抖音号直播间: {} -> {}", userPage, uniqueId);
  saveLocked();
}

void RememberedRooms::forgetOwnRoom(const std::string& userPage) {
  std::lock_guard lock(mutex_);
  if (ownRooms_.erase(userPage) == 0) return;
  OLOG("📝 抖音号直播间不再属于此主页，恢复检测主页: {}", userPage);
  saveLocked();
}

// The caller must hold mutex_: the maps are read here without locking, and the mutex is not
// recursive.
void RememberedRooms::saveLocked() const {
  nlohmann::ordered_json rooms = nlohmann::ordered_json::object();
  for (const auto& [page, room] : rooms_) rooms[page] = room;
  nlohmann::ordered_json ownRooms = nlohmann::ordered_json::object();
  for (const auto& [page, id] : ownRooms_) ownRooms[page] = id;
  // The replace handler swaps invalid UTF-8 for a replacement character, where the default would
  // throw.
  std::string text = nlohmann::ordered_json{{"rooms", rooms}, {"ownRooms", ownRooms}}.dump(
      2, ' ', false, nlohmann::json::error_handler_t::replace);
  // A bare file name has no parent folder, and then there is nothing to create. An empty Status
  // means success, so the write runs only if the folder step gave no error.
  std::string folder = platform::utf8String(platform::utf8Path(file_).parent_path());
  Status err = folder.empty() ? std::nullopt : platform::createDirectories(folder, 0755);
  if (!err) err = platform::writeFileAtomically(file_, text + "\n", 0644);
  // The memory keeps working without the file; only a restart forgets.
  if (err) OLOG("⚠️ 保存直播间记录失败: {}, err: {}", file_, err->message());
}

}  // namespace ombrix
