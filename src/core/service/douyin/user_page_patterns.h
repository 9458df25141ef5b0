#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

// Where a nickname on a rendered user page came from.
enum class NicknameSource { kTitle, kData, kMeta };

// One group of nickname patterns that matched: the group's first matching pattern and
// the nickname it gives after the group's clean-up (possibly empty, in which case the
// next group is tried).
struct NicknameStep {
  NicknameSource source;
  std::string pattern;
  std::string nickname;
};

// The nickname steps taken on a page, in order: the title group, then (while the
// nickname is empty) the data group, then the meta group. The last step's nickname is
// the result; no steps means no nickname.
[[nodiscard]] std::vector<NicknameStep> findNickname(const std::string& page);

// The nickname the steps give.
[[nodiscard]] std::string nicknameOf(const std::vector<NicknameStep>& steps);

struct LiveRoomMatch {
  std::string roomId;
  std::string pattern;
};

// The first live-room pattern that matches: links to the live-room or webcast host
// (hosts matched literally), then roomId / room_id values of at least ten digits.
[[nodiscard]] std::optional<LiveRoomMatch> findLiveRoom(const std::string& page,
                                                        const DouyinHosts& hosts);

// Whether the page shows a profile's own marks: the 抖音号 line ("抖音号：" and the
// account, tags or comments allowed between the word and its colon). A rendered page
// with neither these nor a live-room link is no profile (a check or login page, one
// still loading) and says nothing about whether the streamer is live.
[[nodiscard]] bool hasProfileMarks(const std::string& page);

// "debug_<nickname>_<unix seconds>.html" with characters no file name may hold replaced
// by "_".
[[nodiscard]] std::string diagnosticFileName(const std::string& nickname, long long unixSeconds);

}  // namespace ombrix::douyin
