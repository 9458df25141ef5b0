#pragma once

#include <string>

namespace ombrix::test {

// A user page of a real one's weight, for benchmarks: a single-page application whose
// script (about 1.5 MB) draws a feed of 12,000 items after the load, with 60 images from
// the image CDN and, like the real profile, requests to the site's own API (the profile,
// the posts, the live state, telemetry: `apiRequests` in all). It names the streamer in
// its title and shows the 抖音号 line; it links to no live room.
struct HeavyUserPage {
  std::string nickname = "主播";
  std::string douyinId = "bench";
  int apiRequests = 10;
  int images = 60;
  int feedItems = 12000;
  std::size_t scriptBytes = 1500 * 1024;
};

[[nodiscard]] std::string heavyUserPage(const HeavyUserPage& page);

}  // namespace ombrix::test
