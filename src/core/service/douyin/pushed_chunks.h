#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrix::douyin {

// The data a page hands its scripts in calls `self.<queue>.push([1,"<text>"])`: live-room
// pages push with self.__pace_f, the reflow pages that share links land on with
// self.__rsc_f. The texts, joined in page order, form rows "<id>:<payload>\n" whose ids are
// hex numbers of any length ("a", "1c"); a text row "<id>:T<hex byte length>,<text>"
// carries its length instead of ending at a line break, and a row may run on into the
// next push.
inline constexpr std::string_view kPaceQueue = "__pace_f";
inline constexpr std::string_view kRscQueue = "__rsc_f";

// The texts of every data push to `queue`, decoded (JSON string escapes) and joined.
// Pushes whose argument is not a JSON array [1, "<text>"] are skipped.
[[nodiscard]] std::string pushedText(std::string_view page, std::string_view queue);

struct PushedRow {
  std::string_view id;
  std::string_view payload;  // of a text row: the text itself
  bool isText = false;
};

// The rows of a pushed text, in order. A line that does not start like a row is
// skipped up to its line break.
[[nodiscard]] std::vector<PushedRow> pushedRows(std::string_view text);

}  // namespace ombrix::douyin
