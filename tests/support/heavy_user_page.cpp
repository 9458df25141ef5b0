/*
 * Builds the page as one string: the head and profile, the images, then a single script holding
 * the feed data and a load handler. All sizes come from the argument, so equal arguments give
 * equal pages. Nothing of the feed is in the markup: the list items and the API requests exist
 * only once a browser has run the handler.
 */
#include "support/heavy_user_page.h"

namespace ombrix::test {

namespace {

// The API paths the page asks for, in turn.
constexpr const char* kApiPaths[] = {
    "https://www.douyin.com/aweme/v1/web/user/profile/other/",
    "https://www.douyin.com/aweme/v1/web/aweme/post/",
    "https://www.douyin.com/aweme/v1/web/im/user/info/",
    "https://www.douyin.com/aweme/v1/web/user/following/list/",
    "https://live.douyin.com/webcast/room/web/enter/",
    "https://mcs.douyin.com/list",
};

}  // namespace

std::string heavyUserPage(const HeavyUserPage& p) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + p.nickname +
      "的抖音 - 抖音</title></head><body><div id=\"root\"><div id=\"profile\"><h1>" + p.nickname +
      "</h1><p>抖音号：" + p.douyinId + "</p></div>";
  for (int i = 0; i < p.images; ++i) {
    page += "<img src=\"https://p3-pc.douyinpic.com/img/tos-cn-i-0813/" + std::to_string(i) +
            "~c5_300x400.jpeg\" width=\"150\" height=\"200\">";
  }
  page += "<ul id=\"feed\"></ul></div><script>var feedData = [";
  // Data of the kind the real bundle carries, up to the script's weight.
  std::size_t start = page.size();
  // The size is tested before each record, so the data overshoots scriptBytes by less than one
  // record.
  for (int i = 0; page.size() - start < p.scriptBytes; ++i) {
    page += "{\"aweme_id\":\"74" + std::to_string(1000000000 + i) +
            "\",\"desc\":\"作品描述 lorem ipsum dolor sit amet\",\"stats\":{\"digg\":" + std::to_string(i * 7 % 9973) +
            ",\"share\":" + std::to_string(i % 311) + "}},";
  }
  // The empty object follows the last record's comma and keeps feedData from being empty, so i %
  // feedData.length works even with scriptBytes 0.
  page += "{}];\n";
  page += "window.addEventListener('load', function () {"
          "var feed = document.getElementById('feed');"
          "for (var i = 0; i < " + std::to_string(p.feedItems) + "; i++) {"
          "var li = document.createElement('li'); var d = feedData[i % feedData.length];"
          "li.textContent = (d.desc || '') + ' ' + i; feed.appendChild(li); }";
  for (int i = 0; i < p.apiRequests; ++i) {
    // The paths repeat in order: with 10 requests the first four are asked twice, and n keeps
    // their addresses distinct.
    const std::size_t kinds = sizeof(kApiPaths) / sizeof(kApiPaths[0]);
    page += "fetch('" + std::string(kApiPaths[static_cast<std::size_t>(i) % kinds]) + "?device_platform=webapp&n=" +
            std::to_string(i) + "', {credentials: 'include'}).catch(function () {});";
  }
  page += "});</script></body></html>";
  return page;
}

}  // namespace ombrix::test
