/*
 * Remembers, per streamer, which door told the latest check, and turns the fallbacks among these
 * into one line of text. A check's planned first door comes from firstDoorOf; note compares it
 * with the door that answered, fallbacksSince gathers the differing ones, and fallbackNotice joins
 * their names. The map is guarded by a mutex, while the free functions keep no state.
 */
#include "core/detector/door_use.h"

#include <set>

#include <re2/re2.h>

#include "core/detector/watch_probe.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/share_page.h"

namespace ombrix {

namespace {

constexpr douyin::Door kAllDoors[] = {douyin::Door::kWebEnter, douyin::Door::kRoomPage, douyin::Door::kRoomRender,
                                      douyin::Door::kProfile,  douyin::Door::kReflow,   douyin::Door::kOwnRoom,
                                      douyin::Door::kUserRender};

// The inverse of doorName over kAllDoors. A door absent from that list would not be recognised
// here, and note would silently drop its checks.
std::optional<douyin::Door> doorNamed(const std::string& name) {
  for (douyin::Door door : kAllDoors) {
    if (douyin::doorName(door) == name) return door;
  }
  return std::nullopt;
}

}  // namespace

void DoorUse::note(const std::string& streamerId, std::optional<douyin::Door> first, const std::string& answered,
                   Clock::time_point now) {
  const std::optional<douyin::Door> door = doorNamed(answered);
  if (!door) return;
  std::lock_guard lock(mutex_);
  // Replaces the streamer's earlier entry, so a later check answered by the planned door clears
  // the fallback. With first = kWebEnter and kRoomPage answering, fallback is true; with no first
  // door it is false.
  latest_[streamerId] = {*door, first.has_value() && *door != *first, now};
}

std::vector<douyin::Door> DoorUse::fallbacksSince(Clock::time_point since) const {
  std::set<douyin::Door> seen;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, latest] : latest_) {
      if (latest.fallback && latest.at >= since) seen.insert(latest.door);
    }
  }
  return {seen.begin(), seen.end()};  // the enum's order is the doors' order
}

std::optional<douyin::Door> firstDoorOf(const std::string& url, bool doorsAsked) {
  if (!doorsAsked) return std::nullopt;
  if (isUserPageLink(url)) {
    if (douyin::secUidOfUserPage(url).empty()) return std::nullopt;
    return douyin::Door::kProfile;
  }
  const douyin::DouyinHosts hosts = douyin::currentHosts();
  // PartialMatch finds the pattern anywhere in the link, so a scheme before the host or a query
  // after the number does no harm, but at least one digit must follow the slash.
  if (!RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/\d+)"))) return std::nullopt;
  return douyin::Door::kWebEnter;
}

std::string fallbackNotice(const std::vector<douyin::Door>& doors) {
  if (doors.empty()) return {};
  std::string out = "检测走备用通道：";
  for (std::size_t i = 0; i < doors.size(); ++i) {
    if (i > 0) out += "、";
    out += douyin::doorName(doors[i]);
  }
  return out;
}

}  // namespace ombrix
