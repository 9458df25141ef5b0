#include "core/chat/chat_channel.h"

#include <re2/re2.h>

#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::chat {

namespace {

// The host and the path of an address, the host in lower case; false when it has none.
bool hostAndPath(const std::string& url, std::string& host, std::string& path) {
  static const RE2 kParts(R"(^[A-Za-z][A-Za-z0-9+.-]*://(?:[^/?#@]*@)?([^/?#:]+)(?::\d+)?([^?#]*))");
  if (!RE2::PartialMatch(url, kParts, &host, &path)) return false;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

}  // namespace

bool isChatChannel(const std::string& url) {
  if (url.rfind("wss://", 0) != 0) return false;
  std::string host;
  std::string path;
  if (!hostAndPath(url, host, path)) return false;
  static const RE2 kHost(R"(webcast[0-9]*-ws-web-[a-z0-9]+\.douyin\.com)");
  return RE2::FullMatch(host, kHost) && path.rfind("/webcast/im/push/", 0) == 0;
}

browser::PageSocketPlan chatPagePlan(const std::string& roomUrl, const ChatTimes& times) {
  browser::PageSocketPlan plan;
  plan.pageUrl = roomUrl;
  plan.isWantedSocket = isChatChannel;
  plan.loadLimit = times.loadLimit;
  plan.socketWait = times.socketWait;
  plan.failsRequest = [hosts = douyin::currentHosts()](const std::string& url) {
    if (!douyin::isDouyinPageHost(url, hosts)) return false;
    std::string host;
    std::string path;
    return !hostAndPath(url, host, path) || path.rfind("/webcast/im/", 0) != 0;
  };
  return plan;
}

}  // namespace ombrix::chat
