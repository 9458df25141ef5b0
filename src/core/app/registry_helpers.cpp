/*
 * Turns pasted text into a link, decides whether that link is well formed and already listed, and
 * supplies the ID, the fallback name and the refusal texts for a streamer. Comparison and
 * validation both rest on linkParts, which splits a link into host and path; canonicalLink builds
 * on it, and sameStreamer compares the canonical forms. Host names come from the current
 * configuration on each call, so the results follow a configuration change. Nothing here alters
 * the list it is given.
 */
#include "core/app/registry_helpers.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>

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
  // The time is advanced, not the number: if an ID ending in 120059 is taken, the next one tried
  // ends in 120100. The list is finite, so a free ID is reached.
  while (taken(id)) {
    when += std::chrono::seconds(1);
    id = generateID(when);
  }
  return id;
}

std::string extractURL(const std::string& text) {
  std::string trimmed = douyin::trimSpace(text);
  // Text that is a link and nothing else is returned whole, whatever its host. A space means words
  // surround or follow the link, and the search below has to cut it out.
  if ((trimmed.rfind("http://", 0) == 0 || trimmed.rfind("https://", 0) == 0) &&
      trimmed.find(' ') == std::string::npos) {
    return trimmed;
  }
  auto c = config::current();
  // The order of hosts decides, not the position in the text: a short link wins over a main-site
  // link that stands before it. The host is quoted by literal because it becomes part of a
  // pattern.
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
  // Only the first match is considered; if it is refused, the result is empty even when another
  // link follows.
  return utils::isWebLink(link) ? link : std::string();
}

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The host (lower case) and the path (from its "/", no query or fragment) of a web link.
struct LinkParts {
  std::string host;
  std::string path;
};

std::optional<LinkParts> linkParts(const std::string& link) {
  std::string text = douyin::trimSpace(link);
  const std::string lowered = lower(text.substr(0, 8));
  // The length of the scheme, 8 or 7, is also where the host begins; 0 marks text that is not a
  // web link.
  std::size_t start = lowered.rfind("https://", 0) == 0 ? 8 : lowered.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0) return std::nullopt;
  std::string rest = text.substr(start);
  // Cut before looking for the slash, otherwise "host?next=/a" would take part of its query for a
  // path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  LinkParts parts{lower(rest.substr(0, slash)), slash == std::string::npos ? "" : rest.substr(slash)};
  // A default port says nothing.
  for (const char* port : {":443", ":80"}) {
    const std::string p(port);
    // The strict size comparison keeps a host made of nothing but the port from becoming empty.
    if (parts.host.size() > p.size() && parts.host.compare(parts.host.size() - p.size(), p.size(), p) == 0) {
      parts.host.resize(parts.host.size() - p.size());
    }
  }
  return parts;
}

}  // namespace

std::string canonicalLink(const std::string& link) {
  auto parts = linkParts(link);
  if (!parts) return douyin::trimSpace(link);
  std::string path = parts->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  const douyin::DouyinHosts hosts = douyin::currentHosts();
  std::string host = parts->host;
  // For example, /share/user/abc/ on the share host has lost its last slash by now, matches, and
  // becomes /user/abc on the main host. A bare /share/user has no ID to carry over and stays as it
  // is.
  if ((host == lower(hosts.share) || host == lower(hosts.shareDomain)) && path.rfind("/share/user/", 0) == 0) {
    host = lower(hosts.main);
    path = path.substr(std::string("/share").size());
  }
  return "https://" + host + path;
}

std::optional<Streamer> sameStreamer(const std::vector<Streamer>& existing, const std::string& link) {
  const std::string wanted = canonicalLink(link);
  for (const Streamer& s : existing) {
    // Stored links are made canonical at each comparison, so the list can keep them in the form
    // they were added.
    if (canonicalLink(s.URL) == wanted) return s;
  }
  return std::nullopt;
}

std::string duplicateMessage(const Streamer& existing) {
  return "添加失败：该主播已在列表中（" + existing.Name + "，" + existing.URL + "）";
}

std::optional<std::string> malformedLinkMessage(const std::string& link) {
  auto parts = linkParts(link);
  if (!parts) return std::nullopt;
  const douyin::DouyinHosts hosts = douyin::currentHosts();
  std::string path = parts->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (parts->host == lower(hosts.live)) {
    // The room number: what the live-room host serves under its first path segment.
    static const RE2 kRoom(R"(/\d{1,20})");
    // The whole path must be the number: /123 passes, and so does /123/ since its slash is gone,
    // but /123/x and an empty path are refused.
    if (!RE2::FullMatch(path, kRoom)) {
      return "添加失败：直播间链接中没有有效的房间号（" + link + "），直播间链接的格式是 https://" + hosts.live +
             "/ 加一串数字";
    }
    return std::nullopt;
  }
  // The bare /user counts as a user page too, so that a link with its ID missing is refused below
  // instead of passing as some other kind of link. The slash in the prefix keeps /users out.
  const bool userPage = parts->host == lower(hosts.main) && (path == "/user" || path.rfind("/user/", 0) == 0);
  const bool sharedUser = (parts->host == lower(hosts.share) || parts->host == lower(hosts.shareDomain)) &&
                          (path == "/share/user" || path.rfind("/share/user/", 0) == 0);
  if (userPage || sharedUser) {
    static const RE2 kUser(R"((/share)?/user/[A-Za-z0-9_.\-]+)");
    if (!RE2::FullMatch(path, kUser)) {
      return "添加失败：主页链接中没有有效的用户 ID（" + link + "），主页链接的格式是 https://" + hosts.main +
             "/user/ 加用户 ID";
    }
  }
  return std::nullopt;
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
    // Lengths are in bytes: an ID of 25 keeps its first 20 and gains "...", while one of exactly
    // 20 is left whole.
    if (part.size() > 20) part = part.substr(0, 20) + "...";
    std::string name = "用户_" + part;
    return {name, "ℹ️ 使用用户ID作为临时名称: " + name};
  }
  // User pages have been handled above, so what lacks the live host here is named after its own
  // URL.
  if (url.find(hosts.live + "/") == std::string::npos) {
    std::string name = url.size() > 30 ? url.substr(0, 30) + "..." : url;
    return {name, "⚠️ 使用URL作为名称（已截断）: " + name};
  }
  std::string digits;
  if (RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/(\d+))"), &digits)) {
    std::string name = "直播间_" + digits;
    return {name, "ℹ️ 使用房间号作为临时名称: " + name};
  }
  // A live-room link with no digits right after the host ends here; the empty log line means
  // nothing is logged.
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
    // The break goes before each line but the first, so the message does not end in one.
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace ombrix
