#include "core/service/douyin/read_plans.h"

#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/pushed_state.h"
#include "core/service/douyin/room_state.h"
#include "core/service/douyin/user_page_patterns.h"

namespace ombrix::douyin {

namespace {

// `text` as a literal inside a script's regular expression.
std::string scriptRegexLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// What every plan for Douyin's pages shares: the page's own requests to Douyin's hosts
// spend the request budget, its CDN requests do not.
void countDouyinRequests(browser::ReadPlan& plan, const DouyinHosts& hosts) {
  plan.countsAgainstBudget = [hosts](const std::string& url) { return isDouyinPageHost(url, hosts); };
  plan.budgetUrlPatterns = douyinPageUrlPatterns(hosts);
}

}  // namespace

browser::ReadPlan userPageReadPlan(const ProbeTimings& timings) {
  browser::ReadPlan plan;
  plan.limit = timings.limit;
  plan.settle = timings.settle;
  DouyinHosts hosts = currentHosts();
  // A cheap superset of what findLiveRoom looks for; the text check below decides.
  plan.readyScript = "/" + scriptRegexLiteral(hosts.live) + "\\/\\d|" + scriptRegexLiteral(hosts.webcast) +
                     "\\/\\d|roomId|room_id/.test(document.documentElement.outerHTML)";
  plan.ready = [hosts](const std::string& html) {
    return findLiveRoom(html, hosts).has_value() && !nicknameOf(findNickname(html)).empty();
  };
  countDouyinRequests(plan, hosts);
  plan.blocked = [hosts](const std::string& html) {
    // Not the nickname: a captcha page's title would pass for one.
    bool hasData = findLiveRoom(html, hosts).has_value() || html.find("抖音号") != std::string::npos;
    return isBlockedPage(html, hasData);
  };
  return plan;
}

browser::ReadPlan roomPageReadPlan(const RoomProbeTimings& timings) {
  browser::ReadPlan plan;
  plan.limit = timings.limit;
  plan.settle = timings.settle;
  plan.readyScript =
      "document.documentElement.outerHTML.indexOf('roomStore') >= 0 || "
      "document.documentElement.outerHTML.indexOf('__rsc_f') >= 0";
  plan.ready = [](const std::string& html) {
    StateText state = findStateText(html);
    std::string unescaped = unescapeStateText(state.text);
    auto store = findRoomStore(unescaped);
    if (store && !findAnchorName(*store).name.empty()) return true;
    // The shapes the patterns miss, as the reader falls back to them.
    auto pushed = readPushedRoom(html);
    return pushed && hasRoomData(pushed->info) && !pushed->info.AnchorName.empty();
  };
  countDouyinRequests(plan, currentHosts());
  plan.blocked = [](const std::string& html) {
    StateText state = findStateText(html);
    bool hasData = (!state.text.empty() && findRoomStore(unescapeStateText(state.text)).has_value()) ||
                   readPushedRoom(html).has_value();
    return isBlockedPage(html, hasData);
  };
  return plan;
}

}  // namespace ombrix::douyin
