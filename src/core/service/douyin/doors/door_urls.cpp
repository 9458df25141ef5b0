#include "core/service/douyin/doors/door_urls.h"

#include <utility>
#include <vector>

#include "core/http/http_url.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using Params = std::vector<std::pair<const char*, std::string>>;

// In the order given: the site's own requests keep this order, and a signature made by
// its script covers the text as it is.
std::string withQuery(const std::string& base, const Params& params) {
  std::string out = base + "?";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += "&";
    out += params[i].first;
    out += "=";
    out += http::queryEscape(params[i].second);
  }
  return out;
}

Params browserParams() {
  return {{"cookie_enabled", "true"},       {"screen_width", "1920"},      {"screen_height", "1080"},
          {"browser_language", "zh-CN"},    {"browser_platform", "Win32"}, {"browser_name", "Chrome"},
          {"browser_version", kDoorBrowserVersion}};
}

}  // namespace

std::string webEnterUrl(const std::string& webRid) {
  Params params = {{"aid", "6383"},           {"app_name", "douyin_web"},   {"live_id", "1"},
                   {"device_platform", "web"}, {"language", "zh-CN"},        {"enter_from", "web_live"}};
  for (auto& p : browserParams()) params.push_back(std::move(p));
  params.emplace_back("web_rid", webRid);
  return withQuery("https://" + currentHosts().live + "/webcast/room/web/enter/", params);
}

std::string profileUrl(const std::string& secUid) {
  Params params = {{"device_platform", "webapp"},  {"aid", "6383"},
                   {"channel", "channel_pc_web"},  {"publish_video_strategy_type", "2"},
                   {"source", "channel_pc_web"},   {"sec_user_id", secUid},
                   {"personal_center_strategy", "1"}, {"pc_client_type", "1"}};
  for (auto& p : browserParams()) params.push_back(std::move(p));
  return withQuery("https://" + currentHosts().main + "/aweme/v1/web/user/profile/other/", params);
}

std::string reflowUrl(const std::string& secUid) {
  return withQuery("https://" + currentHosts().webcast + "/webcast/room/reflow/info/",
                   {{"type_id", "0"},
                    {"live_id", "1"},
                    {"room_id", "2"},
                    {"sec_user_id", secUid},
                    {"version_code", "99.99.99"},
                    {"app_id", "1128"}});
}

std::string followFeedUrl(int offset) {
  Params params = {{"aid", "6383"},          {"app_name", "douyin_web"}, {"live_id", "1"},
                   {"device_platform", "web"}, {"language", "zh-CN"},   {"scene", "aweme_pc_follow_top"},
                   {"channel", "channel_pc_web"}};
  for (auto& p : browserParams()) params.push_back(std::move(p));
  params.emplace_back("count", "20");
  params.emplace_back("offset", std::to_string(offset));
  return withQuery("https://" + currentHosts().live + "/webcast/web/feed/follow/", params);
}

std::string followTopUrl() {
  Params params = {{"aid", "6383"},          {"app_name", "douyin_web"}, {"live_id", "1"},
                   {"device_platform", "web"}, {"language", "zh-CN"},   {"channel", "channel_pc_web"}};
  for (auto& p : browserParams()) params.push_back(std::move(p));
  return withQuery("https://" + currentHosts().main + "/webcast/feed/follow_top/", params);
}

}  // namespace ombrix::douyin
