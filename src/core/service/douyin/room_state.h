#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// The steps that cut a live room's state out of a live-room page's text. Each caller
// logs its own lines between them.
struct StateText {
  std::string_view text;  // the whole match; empty when no pattern matched
  bool fromFirstPattern = false;
};

// Step 1: the state block, by the "state" shape first, else the "common" shape.
[[nodiscard]] StateText findStateText(std::string_view page);

// Step 2: every backslash removed, then "u0026" turned into "&".
[[nodiscard]] std::string unescapeStateText(std::string_view stateText);

// Step 3: the room store, up to the first ,"linkmicStore"; nullopt when there is none.
[[nodiscard]] std::optional<std::string_view> findRoomStore(std::string_view unescaped);

// Step 4: the first non-empty capture of the name patterns, with the pattern that gave
// it; empty when none.
struct AnchorNameMatch {
  std::string name;
  std::string pattern;
};
[[nodiscard]] AnchorNameMatch findAnchorName(std::string_view roomStore);

// Step 5: the room store cut before its first ,"has_commerce_goods" and closed with "}}}".
[[nodiscard]] std::string repairRoomStore(std::string_view roomStore);

}  // namespace ombrix::douyin
