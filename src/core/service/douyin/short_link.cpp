#include "core/service/douyin/short_link.h"

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <vector>

#include "core/log/logger.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/page_mining.h"
#include "core/service/douyin/pushed_state.h"
#include "core/http/http_client.h"
#include "core/http/http_url.h"
#include "core/http/request.h"

namespace ombrix::douyin {

namespace {

// The eight room-ID patterns, compiled once for the configured live-room host.
class RoomIdPatterns {
 public:
  explicit RoomIdPatterns(const std::string& liveHost) : liveHost_(liveHost) {
    const std::string host = literal(liveHost);
    for (const std::string& p :
         {"https://" + host + R"(/(\d+))", "http://" + host + R"(/(\d+))", host + R"(/(\d+))",
          std::string(R"re("webRid":"(\d+)")re"), std::string(R"re("web_rid":"(\d+)")re"),
          std::string(R"re("webrid":"(\d+)")re"), std::string(R"re("roomId":"(\d{8,12})")re"),
          std::string(R"re("room_id":"(\d{8,12})")re")}) {
      patterns_.push_back(std::make_unique<RE2>(p));
    }
  }
  [[nodiscard]] const std::string& liveHost() const { return liveHost_; }
  [[nodiscard]] const std::vector<std::unique_ptr<RE2>>& patterns() const { return patterns_; }

 private:
  std::string liveHost_;
  std::vector<std::unique_ptr<RE2>> patterns_;
};

std::shared_ptr<const RoomIdPatterns> roomIdPatterns(const std::string& liveHost) {
  static std::mutex mutex;
  static std::shared_ptr<const RoomIdPatterns> compiled;
  std::lock_guard lock(mutex);
  if (!compiled || compiled->liveHost() != liveHost) {
    compiled = std::make_shared<const RoomIdPatterns>(liveHost);
  }
  return compiled;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

const char* const kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
const char* const kFirefoxUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/115.0";
const char* const kFirefoxLanguages = "zh-CN,zh;q=0.8,zh-TW;q=0.7,zh-HK;q=0.5,en-US;q=0.3,en;q=0.2";

}  // namespace

std::string extractDouyinPCURL(const std::string& text) {
  if (text.empty()) return {};
  std::string unescaped = text;
  replaceAll(unescaped, "\\/", "/");
  replaceAll(unescaped, "\\\\u0026", "&");
  replaceAll(unescaped, "\\u0026", "&");
  DouyinHosts hosts = currentHosts();
  auto compiled = roomIdPatterns(hosts.live);
  for (const auto& re : compiled->patterns()) {
    std::string id;
    if (RE2::PartialMatch(unescaped, *re, &id) && id.size() >= 6 && id.size() <= 20) {
      return hosts.liveRoomLink(id);
    }
  }
  // A reflow page that a share link lands on pushes its room number escaped
  // (self.__rsc_f), where the patterns above do not look.
  if (std::string id = pushedWebRid(text); id.size() >= 6 && id.size() <= 20) return hosts.liveRoomLink(id);
  return {};
}

std::string getRealUrlByBrowser(const std::string& link, std::chrono::milliseconds timeLimit) {
  OLOG("🔍 尝试通过HTTP重定向获取真实URL...");
  DouyinHosts hosts = currentHosts();
  if (!http::normaliseUrl(link)) {
    OLOG("❌ 创建请求失败: {}", "invalid URL: " + link);
    return {};
  }
  http::Options options;
  options.timeout = timeLimit;
  options.beforeRedirect = [&](const http::RedirectStep& step) {
    OLOG("  重定向 {} -> {}", step.response.url, step.nextUrl);
    if (step.requestsMade >= 10) return http::RedirectAction::Stop;
    if (http::hostOf(step.nextUrl).find(hosts.live) != std::string::npos) {
      OLOG("✅ 检测到目标域名: {}", step.nextUrl);
      return http::RedirectAction::Stop;
    }
    return http::RedirectAction::Follow;
  };
  http::Request request;
  request.url = link;
  request.headers = {{"User-Agent", kBrowserUserAgent},
                     {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
                     {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}};
  http::Response response = http::HttpClient(options).send(request);
  if (response.statusCode == 0) {
    OLOG("❌ HTTP请求失败: {}", response.error);
    return {};
  }
  // The head arrived but the body did not come whole (reset, time limit).
  if (!response.error.empty()) {
    OLOG("❌ 读取短链页面内容失败: {}", response.error);
    return {};
  }

  const std::string& finalUrl = response.url;
  if (finalUrl.find(hosts.live) != std::string::npos && finalUrl != link) {
    OLOG("🎉 成功获取最终URL: {}", finalUrl);
    return finalUrl;
  }
  if (std::string pc = extractDouyinPCURL(response.body); !pc.empty()) {
    OLOG("🎯 在重定向页面内容中解析到PC链接: {}", pc);
    return pc;
  }
  std::string candidate = finalUrl;
  if (finalUrl.find(hosts.shortLink) != std::string::npos) {
    OLOG("⚠️ 仍在短链接域名，尝试从HTML中提取URL...");
    std::string found;
    static const RE2 kMetaRefresh(
        R"re(<meta[^>]*http-equiv=['"]refresh['"][^>]*content=['"][^'"]*url=([^'"]+)['"])re");
    static const RE2 kScriptLocation(R"re(location\.href\s*=\s*['"]([^'"]+)['"])re");
    if (RE2::PartialMatch(response.body, kMetaRefresh, &found)) {
      candidate = found;
      OLOG("✅ 从meta标签提取到URL: {}", found);
    }
    if (RE2::PartialMatch(response.body, kScriptLocation, &found)) {
      candidate = found;
      OLOG("✅ 从JavaScript提取到URL: {}", found);
    }
  }
  if (!candidate.empty() && candidate != link) {
    OLOG("🎉 成功获取最终URL: {}", candidate);
    return candidate;
  }
  OLOG("⚠️ 未能通过重定向获取最终URL");
  return {};
}

int shortLinkStatus(const std::string& link, std::chrono::milliseconds timeLimit) {
  http::Options options;
  options.connectTimeout = timeLimit;
  options.timeout = timeLimit;
  options.maxBodyBytes = 64 * 1024;  // only the status matters
  options.beforeRedirect = [](const http::RedirectStep&) { return http::RedirectAction::Stop; };
  http::Request request;
  request.url = link;
  request.headers = {{"User-Agent", kBrowserUserAgent}};
  return http::HttpClient(options).send(request).statusCode;
}

std::string getRealUrl(const std::string& link) {
  OLOG("🔗 开始解析短链接: {}", link);
  std::string viaRedirects = getRealUrlByBrowser(link);
  if (!viaRedirects.empty() && viaRedirects != link) {
    OLOG("✅ 通过浏览器获取到真实URL: {}", viaRedirects);
    return viaRedirects;
  }
  OLOG("⚠️ 浏览器方案失败，尝试HTTP请求...");

  utils::Request request;
  request.Method = "GET";
  request.Url = link;
  request.Headers = std::map<std::string, std::string>{{"User-Agent", kFirefoxUserAgent},
                                                       {"Accept-Language", kFirefoxLanguages}};
  utils::Response response = request.Send();
  OLOG("📊 响应状态码: {}", response.StatusCode);
  OLOG("📋 响应头数量: {}", response.Headers.size());
  if (response.StatusCode >= 300 && response.StatusCode <= 399) {
    auto location = response.Headers.find("Location");
    if (location != response.Headers.end() && !location->second.empty()) {
      OLOG("✅ 从响应头获取到重定向地址: {}", location->second);
      return location->second;
    }
  }
  if (!response.Text.empty()) {
    if (std::string found = minePageForLiveRoom(response.Text, currentHosts()); !found.empty()) {
      return found;
    }
  }
  OLOG("❌ 重定向解析失败，返回原URL: {}", link);
  return link;
}

}  // namespace ombrix::douyin
