/*
 * Renders a user's page in a browser and reads from the HTML whether a broadcast is on.
 * CheckUserPageLiveStatus takes the nickname first, then looks for a room, and without one uses
 * the profile marks to tell "not live" from "cannot tell". extractLiveRoomFromUserPage reduces
 * that status to a room link. Both store nicknames in the cache as they go.
 */
#include "core/service/douyin/browser_probe.h"

#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/service/douyin/diagnostic_pages.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/nickname_cache.h"
#include "core/service/douyin/read_plans.h"
#include "core/service/douyin/user_page_patterns.h"

namespace ombrix::douyin {

namespace {

void logNicknameSteps(const std::vector<NicknameStep>& steps) {
  for (const NicknameStep& step : steps) {
    switch (step.source) {
      case NicknameSource::kTitle:
        OLOG("✅ 从title提取昵称: {}", step.nickname);
        break;
      case NicknameSource::kData:
        OLOG("✅ 从JSON/属性提取昵称: {} (模式: {})", step.nickname, step.pattern);
        break;
      case NicknameSource::kMeta:
        OLOG("✅ 从meta标签提取昵称: {}", step.nickname);
        break;
    }
  }
}

Result<std::string> renderUserPage(const std::string& link, const ProbeOptions& options) {
  // A shared browser takes its limits from the plan built here; without one a browser is started
  // for this single read, and browserCandidates matters only then.
  if (options.shared) {
    browser::ReadPlan plan = userPageReadPlan(options.timings);
    // A read made for the user does not wait for the budget, though the budget is still handed
    // over with the plan.
    plan.waitForBudget = !options.forUser;
    plan.proxyServer = options.proxyServer;
    plan.budget = options.budget;
    return options.shared->render(options.cancel, link, plan);
  }
  browser::HeadlessBrowser browser = createHeadlessBrowser(options.cancel, options.browserCandidates);
  Result<std::string> page =
      browser::renderDocument(browser, link, options.timings.limit, options.timings.settle);
  // Chrome has done its part; end it before the (cheap) parsing.
  browser.close();
  return page;
}

}  // namespace

browser::HeadlessBrowser createHeadlessBrowser(
    const utils::CancelToken& parent,
    const std::optional<std::vector<std::string>>& browserCandidates) {
  browser::BrowserSettings settings = browser::settingsFromConfig(*config::current());
  // An unset option keeps the configured candidates; a set one replaces them entirely, even with
  // an empty list.
  if (browserCandidates) settings.candidates = *browserCandidates;
  return browser::HeadlessBrowser(std::move(settings), parent);
}

UserPageStatus CheckUserPageLiveStatus(const std::string& link, const ProbeOptions& options) {
  OLOG("📱 使用浏览器检测主页直播状态: {}", link);
  Result<std::string> page = renderUserPage(link, options);
  if (!page.ok()) {
    OLOG("❌ 浏览器操作失败: {}", page.error().message());
    UserPageStatus unknown;
    // Marks a failed render as "unknown", so that a caller does not take it for the end of a
    // broadcast.
    unknown.noData = true;
    return unknown;
  }
  const std::string& text = page.value();
  OLOG("✅ 获取渲染后HTML，长度: {} 字节", text.size());

  std::vector<NicknameStep> steps = findNickname(text);
  logNicknameSteps(steps);
  std::string nickname = nicknameOf(steps);
  // Done before the live check, so the name is kept for users who are offline too.
  if (!nickname.empty()) cacheNickname(link, nickname, CacheNote::kUserPage);

  DouyinHosts hosts = currentHosts();
  if (auto room = findLiveRoom(text, hosts)) {
    OLOG("✅ 检测到直播中！房间ID: {}, 昵称: {} (匹配模式: {})", room->roomId, nickname,
         room->pattern);
    // The room link is a second key for the same name, so a later lookup by room finds it as well.
    if (!nickname.empty()) {
      cacheNickname(hosts.liveRoomLink(room->roomId), nickname, CacheNote::kLiveRoom);
    }
    return {room->roomId, nickname, true};
  }
  // Reached only when no room was found; a page without a nickname is not saved.
  if (!nickname.empty()) saveDiagnosticPage(nickname, text);
  // A missing room link proves "not live" only on a page that did load as a profile. With neither
  // mark nor room, noData is set.
  if (!hasProfileMarks(text)) {
    OLOG("⚠️ 页面既无直播间链接也无主页标记（抖音号），无法判断是否开播，昵称: {}", nickname);
    return {{}, nickname, false, /*noData=*/true};
  }
  OLOG("💤 当前未开播，昵称: {} (未找到直播间链接)", nickname);
  return {{}, nickname, false};
}

std::string extractLiveRoomFromUserPage(const std::string& link, const ProbeOptions& options) {
  OLOG("🔍 使用浏览器检测用户主页直播状态...");
  UserPageStatus status = CheckUserPageLiveStatus(link, options);
  if (!status.nickname.empty()) cacheNickname(link, status.nickname, CacheNote::kStreamer);
  // Needs both the flag and an id, as the link is built from the id.
  if (status.live && !status.roomId.empty()) {
    std::string liveRoom = currentHosts().liveRoomLink(status.roomId);
    OLOG("✅ 从用户主页检测到直播，房间号: {}, 昵称: {}", status.roomId, status.nickname);
    if (!status.nickname.empty()) cacheNickname(liveRoom, status.nickname, CacheNote::kLiveRoom);
    return liveRoom;
  }
  OLOG("💤 用户当前未开播");
  // Empty stands for "not live" and for "could not tell" alike; a caller that needs the difference
  // must use CheckUserPageLiveStatus and its noData.
  return {};
}

}  // namespace ombrix::douyin
