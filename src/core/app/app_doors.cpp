// What the settings tab shows of Douyin's doors.
#include <algorithm>
#include <chrono>

#include "core/app/app.h"

namespace ombrix {

namespace {

// Reports each door of a fixed list in that list's order, joining to it whatever state the health
// record holds. A door with no recorded state keeps the defaults, "untried" and a null time, so
// the page gets an entry for it too.
constexpr douyin::Door kDoorOrder[] = {douyin::Door::kWebEnter, douyin::Door::kRoomPage, douyin::Door::kRoomRender,
                                       douyin::Door::kProfile,  douyin::Door::kReflow,   douyin::Door::kOwnRoom,
                                       douyin::Door::kUserRender};

}  // namespace

nlohmann::ordered_json App::GetDoorStates() {
  const std::vector<douyin::DoorHealth::State> states = doors_.health().states();
  const auto now = douyin::DoorHealth::Clock::now();
  auto out = nlohmann::ordered_json::array();
  for (douyin::Door door : kDoorOrder) {
    nlohmann::ordered_json entry = {{"door", douyin::doorName(door)}, {"state", "untried"}, {"since", nullptr}};
    for (const douyin::DoorHealth::State& s : states) {
      if (s.door != door) continue;
      entry["state"] = s.broken ? "broken" : s.signedForm ? "signed" : "works";
      entry["since"] = std::chrono::duration_cast<std::chrono::seconds>(s.since.time_since_epoch()).count();
      if (s.broken) {
        // Rounded up, so 0.2 seconds left reads 1 rather than 0; a skip time already past is held
        // at 0.
        entry["retryInSeconds"] = std::max<long long>(
            0, std::chrono::ceil<std::chrono::seconds>(s.skippedUntil - now).count());
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ombrix
