#include "core/app/registry_helpers.h"

#include <re2/re2.h>

#include <algorithm>

#include "core/config/config.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/url_extraction.h"
#include "core/utils/time_format.h"
#include "core/utils/web_link.h"

namespace ombrix {

std::string generateID(std::chrono::system_clock::time_point when) {
  return utils::formatLocalTime(when, "%Y%m%d%H%M%S");
}

std::string generateUniqueID(const std::vector<Streamer>& existing,
                             std::chrono::system_clock::time_point when) {
  auto taken = [&](const std::string& id) {
    return std::any_of(existing.begin(), existing.end(), [&](const Streamer& s) { return s.ID == id; });
  };
  std::string id = generateID(when);
  while (taken(id)) {
    when += std::chrono::seconds(1);
    id = generateID(when);
  }
  return id;
}

std::string extractURL(const std::string& text) {
  std::string trimmed = douyin::trimSpace(text);
  if ((trimmed.rfind("http://", 0) == 0 || trimmed.rfind("https://", 0) == 0) &&
      trimmed.find(' ') == std::string::npos) {
    return trimmed;
  }
  auto c = config::current();
  for (const std::string* host : {&c->endpoints.shortHost, &c->endpoints.liveHost,
                                  &c->endpoints.mainHost, &c->endpoints.kuaishouHost}) {
    RE2 re("https?://" + douyin::literal(*host) + "/[^\t\n\f\r ]+");
    re2::StringPiece input(trimmed), match;
    if (re.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) {
      return std::string(match.data(), match.size());
    }
  }
  return trimmed;
}

std::string firstWebLink(const std::string& text) {
  static const RE2 kLink(R"((?i)https?://[^\t\n\f\r ]+)");
  re2::StringPiece input(text), match;
  if (!kLink.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) return {};
  std::string link(match.data(), match.size());
  return utils::isWebLink(link) ? link : std::string();
}

FallbackName fallbackName(const std::string& url) {
  douyin::DouyinHosts hosts = douyin::currentHosts();
  const std::string userMarker = hosts.main + "/user/";
  if (url.find(userMarker) != std::string::npos) {
    // The piece after the first "/user/", up to the next "/user/" if any.
    std::size_t start = url.find("/user/") + 6;
    std::size_t end = url.find("/user/", start);
    std::string part = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!part.empty() && part.back() == '/') part.pop_back();
    if (part.size() > 20) part = part.substr(0, 20) + "...";
    std::string name = "用户_" + part;
    return {name, "ℹ️ 使用用户ID作为临时名称: " + name};
  }
  if (url.find(hosts.live + "/") == std::string::npos) {
    std::string name = url.size() > 30 ? url.substr(0, 30) + "..." : url;
    return {name, "⚠️ 使用URL作为名称（已截断）: " + name};
  }
  std::string digits;
  if (RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/(\d+))"), &digits)) {
    std::string name = "直播间_" + digits;
    return {name, "ℹ️ 使用房间号作为临时名称: " + name};
  }
  return {"未知主播", ""};
}

std::string deadShareLinkMessage(const std::string& kind, const std::string& link,
                                 const std::string& url, const std::string& roomNumber) {
  std::vector<std::string> lines = {"添加失败：" + kind + "已失效",
                                    "",
                                    "原因：",
                                    "• 链接类型：" + kind + " (" + link + ")",
                                    "• 解析到的直播间：" + url};
  if (!roomNumber.empty()) lines.push_back("• 房间号：" + roomNumber);
  lines.insert(lines.end(),
               {"• 检测结果：无法获取主播昵称（可能主播已下播或链接已失效）", "", "解决方法：",
                "1. 如果要添加该主播，请在主播开播时重新获取分享链接",
                "2. 或者使用主播的用户主页链接（格式：" + config::current()->endpoints.mainHost + "/user/xxx）",
                "3. 用户主页链接可以长期使用，不受开播状态影响"});
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace ombrix
