#include "core/service/douyin/share_page.h"

#include <re2/re2.h>

#include "core/log/logger.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/room_page_fetch.h"

namespace ombrix::douyin {

std::string secUidOfUserPage(const std::string& link) {
  const DouyinHosts hosts = currentHosts();
  std::string secUid;
  // sec_uid: base64url text, as Douyin writes it.
  if (!RE2::PartialMatch(link, RE2("^https?://" + literal(hosts.main) + R"(/user/([A-Za-z0-9_\-]{8,200})(?:[/?#]|$))"),
                         &secUid)) {
    return {};
  }
  return secUid;
}

std::string uniqueIdInSharePage(const std::string& html) {
  // The page's data is JSON, sometimes escaped inside a script's string.
  static const RE2 kUniqueId(R"re(\\?"unique_id\\?"\s*:\s*\\?"([A-Za-z0-9_.]{1,32})\\?")re");
  std::string id;
  if (!RE2::PartialMatch(html, kUniqueId, &id)) return {};
  return id;
}

SharePageRead ReadUserSharePage(const std::string& secUid, const utils::CancelToken& cancel, const std::string& proxy) {
  const std::string address = "https://" + currentHosts().share + "/share/user/" + secUid;
  utils::Response response = fetchLiveRoomPage(address, cancel, [](const std::string& page) {
    return !uniqueIdInSharePage(page).empty();
  }, proxy);
  SharePageRead read;
  read.uniqueId = uniqueIdInSharePage(response.Text);
  if (!read.uniqueId.empty()) return read;
  read.blocked = !cancel.isCancelled() && isBlockedAnswer(response.StatusCode, response.Text, response.Failure);
  if (read.blocked) {
    OLOG("⛔ 抖音拒绝了这次请求 (HTTP {}): {}", response.StatusCode, address);
  } else if (!cancel.isCancelled()) {
    OLOG("⚠️ 分享页未给出抖音号 (HTTP {}): {}", response.StatusCode, address);
  }
  return read;
}

}  // namespace ombrix::douyin
