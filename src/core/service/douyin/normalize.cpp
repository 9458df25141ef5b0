/*
 * Turns text into a link by testing which host it names, in a fixed order: a numbered live-room
 * link is returned as it is, a webcast page is fetched and searched for a room ID, a user page
 * goes to the browser probe, and a short link is resolved and sent through the same steps again. A
 * step that fails falls back to the link in hand, so the caller gets a link rather than an error.
 */
#include "core/service/douyin/normalize.h"

#include <optional>

#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/pushed_state.h"
#include "core/service/douyin/short_link.h"
#include "core/service/douyin/url_extraction.h"
#include "core/http/http_client.h"

namespace ombrix::douyin {

namespace {

// The live-room link of a webcast share page; nullopt when the page holds no room ID.
std::optional<std::string> resolveWebcast(const std::string& link, const DouyinHosts& hosts) {
  OLOG("🔄 检测到webcast链接，从HTML中提取真实房间ID...");
  // Without a '?' find gives npos and substr keeps the whole link, so the sizes differ only when a
  // query was cut off.
  std::string fetchUrl = link.substr(0, link.find('?'));
  if (fetchUrl.size() != link.size()) OLOG("🔧 去除查询参数: {}", log::shown(fetchUrl));

  http::Request request;
  request.url = fetchUrl;
  http::Response response = http::HttpClient().send(request);
  // Only status 0 or an error text ends the attempt; a page with any other status is still
  // searched.
  if (response.statusCode == 0) {
    OLOG("⚠️ 访问webcast URL失败: {}", response.error);
  } else if (!response.error.empty()) {
    OLOG("⚠️ 读取webcast响应失败: {}", response.error);
  } else {
    OLOG("📄 获取到HTML内容，长度: {} 字节", response.body.size());
    // Each name is tried with backslash-escaped quotes first, as in JSON held inside a script
    // string, then with plain ones. The web ID names come before roomId, so a page holding both
    // yields the web ID.
    for (const char* pattern : {R"re(\\"webRid\\":\\"(\d+)\\")re", R"re("webRid":"(\d+)")re",
                                R"re(\\"web_rid\\":\\"(\d+)\\")re", R"re("web_rid":"(\d+)")re",
                                R"re(\\"roomId\\":\\"(\d+)\\")re", R"re("roomId":"(\d+)")re"}) {
      std::string id = captureWithLength(pattern, response.body, 6, 20);
      if (id.empty()) continue;
      std::string room = hosts.liveRoomLink(id);
      OLOG("✅ 从webcast HTML提取真实房间ID: {} -> {}", id, room);
      return room;
    }
    // Reflow pages push their data (self.__rsc_f) in forms the patterns may miss.
    if (std::string id = pushedWebRid(response.body); id.size() >= 6 && id.size() <= 20) {
      std::string room = hosts.liveRoomLink(id);
      OLOG("✅ 从webcast页面推送数据提取真实房间ID: {} -> {}", id, room);
      return room;
    }
    OLOG("⚠️ 未能从HTML中提取webRid，尝试备用方案...");
    for (const char* pattern : {R"(webcast/reflow/(\d+))", R"(douyin/webcast/reflow/(\d+))"}) {
      // This searches the link, not the page, and is reached only when the page was read but gave
      // no ID.
      std::string id = captureWithLength(pattern, link, 6, 20);
      if (id.empty()) continue;
      std::string room = hosts.liveRoomLink(id);
      OLOG("⚠️ 使用URL中的ID（可能不准确）: {} -> {}", id, room);
      return room;
    }
  }
  OLOG("⚠️ webcast链接未能提取房间ID");
  return std::nullopt;
}

// `hops` counts the short links already followed; the recursion passes it on one higher.
std::string normalize(const std::string& text, int hops, const ProbeOptions& probe) {
  OLOG("🔧 开始规范化URL: {}", log::shown(text));
  std::string link = trimSpace(ExtractDouyinURL(text));
  DouyinHosts hosts = currentHosts();

  // The host alone is not enough: a link to it without a numeric path goes on to the cases below.
  if (link.find(hosts.live) != std::string::npos &&
      !captureWithLength(literal(hosts.live) + R"(/(\d+))", link, 6, 20).empty()) {
    OLOG("✅ 已经是标准直播间链接");
    return link;
  }
  // Without a room the link is not given up; it falls through to the remaining cases.
  if (link.find(hosts.webcast) != std::string::npos) {
    if (auto room = resolveWebcast(link, hosts)) return *room;
  }
  if (link.find(hosts.shortLink) == std::string::npos) {
    if (link.find(hosts.main + "/user/") != std::string::npos ||
        link.find(hosts.shareDomain + "/share/user/") != std::string::npos) {
      OLOG("👤 检测到用户主页链接，尝试提取房间号...");
      std::string room = extractLiveRoomFromUserPage(link, probe);
      if (!room.empty()) {
        OLOG("✅ 从用户主页提取到直播间链接: {}", room);
        return room;
      }
      OLOG("⚠️ 从用户主页提取房间号失败，保留用户主页URL（后续监控时会再次尝试）");
      return link;
    }
    OLOG("ℹ️ 无需规范化，返回原URL");
    return link;
  }

  OLOG("🔄 检测到短链接，开始处理...");
  // Short links that lead to further short links are followed a bounded number of
  // times, so a loop of links cannot keep the caller (holding the App lock) forever.
  if (hops < kMaxShortLinkHops) {
    // Hops 0 to 4 may resolve, so a chain costs at most five lookups. A result equal to the link
    // counts as a failure, since following it would make no progress. On failure the link reached
    // so far is returned, not the first one.
    std::string resolved = getRealUrl(link);
    if (!resolved.empty() && resolved != link) {
      OLOG("✅ 短链接转换成功: {}", resolved);
      return normalize(resolved, hops + 1, probe);
    }
  }
  OLOG("⚠️ 短链接转换失败");
  return link;
}

}  // namespace

std::string NormalizeDouyinURL(const std::string& text, const ProbeOptions& probe) {
  return normalize(text, 0, probe);
}

}  // namespace ombrix::douyin
