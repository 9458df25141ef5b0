#pragma once

#include <string>

namespace ombrix::douyin {

// The Douyin endpoints of the current configuration, with the pattern forms the
// resolution code needs.
struct DouyinHosts {
  std::string live;     // live-room host
  std::string main;     // main-site host
  std::string shortLink;
  std::string webcast;
  std::string share;    // full share host name
  std::string shareDomain;  // the share host without its first label
  std::string base;     // the domain the live, main and short hosts share

  // "https://<live-room host>/<room id>".
  [[nodiscard]] std::string liveRoomLink(const std::string& roomId) const {
    return "https://" + live + "/" + roomId;
  }
};

[[nodiscard]] DouyinHosts currentHosts();

// `text` with RE2's special characters escaped, so a host matches literally.
[[nodiscard]] std::string literal(const std::string& text);

}  // namespace ombrix::douyin
