#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/service/douyin/doors/door.h"

namespace ombrix {

// Which door told each streamer's state at its latest check, and whether that was a
// fallback: a door other than the first of the check's plan (the room page after a
// broken web/enter). For the status line, which says when checks run on a fallback.
// Any thread.
class DoorUse {
 public:
  using Clock = std::chrono::steady_clock;

  // A check of `streamerId` ended: `first` is the first door of its plan (none when it
  // asked no door, as with the browser alone), `answered` the name of the door that told
  // the state ("" when none did: the check says nothing, the last one stands).
  void note(const std::string& streamerId, std::optional<douyin::Door> first, const std::string& answered,
            Clock::time_point now);

  // The fallback doors that told the latest checks made since `since`, each once, in door order.
  [[nodiscard]] std::vector<douyin::Door> fallbacksSince(Clock::time_point since) const;

 private:
  struct Latest {
    douyin::Door door;
    bool fallback = false;
    Clock::time_point at;
  };
  mutable std::mutex mutex_;  // guards latest_
  std::map<std::string, Latest> latest_;
};

// The first door of the plan of a check of `url` when the doors are asked: web/enter for
// a live-room link with its number, the profile for a user page whose sec_uid the link
// holds; none otherwise (a short link, or no doors).
[[nodiscard]] std::optional<douyin::Door> firstDoorOf(const std::string& url, bool doorsAsked);

// "检测走备用通道：room_page、user_render"; empty for none.
[[nodiscard]] std::string fallbackNotice(const std::vector<douyin::Door>& doors);

}  // namespace ombrix
