#include "core/service/douyin/stream_data.h"

#include <exception>

#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/normalize.h"
#include "core/service/douyin/pushed_state.h"
#include "core/service/douyin/read_plans.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/room_page_fetch.h"
#include "core/service/douyin/room_state.h"

namespace ombrix::douyin {

namespace {

// The name from the room store's JSON when no pattern found one.
std::string nameFromJson(const std::string& repaired) {
  // With the third argument false a syntax error gives a discarded value instead of an exception,
  // so text that the repair could not mend ends as an empty name.
  nlohmann::json doc = nlohmann::json::parse(repaired, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  // The nested name goes first and an empty one counts as absent:
  // {"anchorInfo":{"nickname":""},"nickname":"A"} gives A.
  if (auto it = doc.find("anchorInfo"); it != doc.end() && it->is_object()) {
    if (auto n = it->find("nickname"); n != it->end() && n->is_string() && !n->get<std::string>().empty()) {
      OLOG("从JSON anchorInfo.nickname提取主播名: {}", log::shown(n->get<std::string>()));
      return n->get<std::string>();
    }
  }
  if (auto n = doc.find("nickname"); n != doc.end() && n->is_string() && !n->get<std::string>().empty()) {
    OLOG("从JSON nickname提取主播名: {}", log::shown(n->get<std::string>()));
    return n->get<std::string>();
  }
  return {};
}

// Whether a page holds a room state the reader can take the room from, in either form.
bool hasRoomState(const std::string& page) {
  // Takes the same find, unescape and store steps as fetchRoom. A store that is merely found is
  // enough here; whether it decodes to room data is decided later, in fetchRoom.
  StateText state = findStateText(page);
  if (!state.text.empty() && findRoomStore(unescapeStateText(state.text)).has_value()) return true;
  return readPushedRoom(page).has_value();
}

RoomPageRead fetchRoom(const std::string& link, const utils::CancelToken& cancel, const std::string& proxy) {
  OLOG("🎯 GetStreamData 开始处理URL: {}", log::shown(link));
  std::string address = link;
  std::string normalised = NormalizeDouyinURL(link);
  if (normalised.empty()) {
    OLOG("⚠️ URL规范化失败，使用原URL");
  } else if (normalised != link) {
    OLOG("✅ URL规范化成功: {} -> {}", log::shown(link), log::shown(normalised));
    address = normalised;
  }

  utils::Response response = fetchLiveRoomPage(address, cancel, hasRoomState, proxy);
  // Only an answer without room data can be a refusal; one that reads is good whatever
  // else it says.
  auto refused = [&]() -> RoomPageRead {
    RoomPageRead read;
    read.blocked = !cancel.isCancelled() && isBlockedAnswer(response.StatusCode, response.Text, response.Failure);
    if (read.blocked) OLOG("⛔ 抖音拒绝了这次请求 (HTTP {}): {}", response.StatusCode, address);
    return read;
  };
  if (response.StatusCode != 200) {
    OLOG("请求失败: HTTP状态码 {}，URL: {}", response.StatusCode, address);
    if (response.StatusCode == 0) return refused();
  }
  if (response.Text.empty()) {
    OLOG("响应内容为空，URL: {}", address);
    return refused();
  }
  StateText state = findStateText(response.Text);
  std::string unescaped = unescapeStateText(state.text);
  auto store = findRoomStore(unescaped);
  if (!store) {
    if (auto pushed = pushedRoomFallback(response.Text, address)) return {*pushed};
    OLOG("未能解析roomStore数据");
    return refused();
  }
  AnchorNameMatch name = findAnchorName(*store);
  if (!name.name.empty()) OLOG("使用正则模式 '{}' 成功提取主播名: {}", name.pattern, name.name);
  std::string repaired = repairRoomStore(*store);
  std::string anchor = name.name.empty() ? nameFromJson(repaired) : name.name;
  if (anchor.empty()) {
    OLOG("警告: 未能提取主播名称，room_store前500字符: {}", store->substr(0, 500));
  }
  RoomPageRead read;
  read.room = decodeRoomInfo(repaired);
  if (!hasRoomData(read.room)) {
    if (auto pushed = pushedRoomFallback(response.Text, address, anchor)) return {*pushed};
  }
  read.room.AnchorName = anchor;
  read.room.RealURL = address;
  return read;
}

}  // namespace

RoomPageRead ReadRoomPage(const std::string& link, const utils::CancelToken& cancel, const std::string& proxy) {
  try {
    return fetchRoom(link, cancel, proxy);
  } catch (const std::exception& e) {
    OLOG("采集直播间数据错误 =====> {}", e.what());
    return {};
  }
}

// Drops `blocked`, so a caller that must tell a refusal from an empty room has to use
// ReadRoomPage.
DouyinRoomInfo GetStreamData(const std::string& link, const utils::CancelToken& cancel) {
  return ReadRoomPage(link, cancel).room;
}

std::pair<DouyinRoomInfo, std::string> GetLiveRoomInfoByBrowser(const std::string& link,
                                                                const RoomProbeOptions& options) {
  OLOG("🌐 使用浏览器获取直播间信息: {}", link);
  Result<std::string> page = [&]() -> Result<std::string> {
    if (options.shared) {
      browser::ReadPlan plan = roomPageReadPlan(options.timings);
      plan.proxyServer = options.proxyServer;
      plan.budget = options.budget;
      return options.shared->render(options.cancel, link, plan);
    }
    browser::HeadlessBrowser browser = createHeadlessBrowser(options.cancel, options.browserCandidates);
    return browser::renderDocument(browser, link, options.timings.limit, options.timings.settle);
  }();
  if (!page) {
    OLOG("❌ 浏览器操作失败: {}", page.error().message());
    return {};
  }
  const std::string& text = page.value();
  OLOG("✅ 获取渲染后HTML，长度: {} 字节", text.size());
  StateText state = findStateText(text);
  if (!state.fromFirstPattern) OLOG("第一个正则未匹配，尝试第二个");
  if (state.text.empty()) {
    if (auto pushed = pushedRoomFallback(text, link)) return {*pushed, pushed->AnchorName};
    OLOG("❌ 无法从浏览器渲染内容中提取JSON数据");
    return {};
  }
  std::string unescaped = unescapeStateText(state.text);
  auto store = findRoomStore(unescaped);
  if (!store) {
    if (auto pushed = pushedRoomFallback(text, link)) return {*pushed, pushed->AnchorName};
    OLOG("❌ 未能从浏览器内容解析roomStore数据");
    return {};
  }
  AnchorNameMatch name = findAnchorName(*store);
  if (!name.name.empty()) OLOG("✅ 提取主播名: {}", name.name);
  DouyinRoomInfo info = decodeRoomInfo(repairRoomStore(*store));
  if (!hasRoomData(info)) {
    if (auto pushed = pushedRoomFallback(text, link, name.name)) return {*pushed, pushed->AnchorName};
  }
  info.AnchorName = name.name;
  info.RealURL = link;
  OLOG("✅ 浏览器方式成功获取直播间信息，主播: {}, 状态: {}", name.name, info.RoomInfo.Room.Status);
  return {info, name.name};
}

}  // namespace ombrix::douyin
