/*
 * Mines page text for a link, trying the most direct evidence first and returning at the first
 * hit: a ready link, a room number after the live host, a room number in a named field, then the
 * links harvested from the text. Room numbers from the host and field patterns must have 8 to 12
 * digits. The logging helpers only describe the page and do not affect the result.
 */
#include "core/service/douyin/page_mining.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "core/log/logger.h"
#include "core/service/douyin/short_link.h"

namespace ombrix::douyin {

namespace {

// Every non-overlapping match from left to right: the capture when the pattern has one,
// else the whole match.
std::vector<std::string> allMatches(const std::string& pattern, const std::string& text) {
  RE2 re(pattern);
  std::vector<std::string> out;
  re2::StringPiece input(text);
  const int groups = re.NumberOfCapturingGroups();
  // Slot 0 receives the whole match, slot 1 the first capture.
  std::vector<re2::StringPiece> match(static_cast<std::size_t>(groups) + 1);
  std::size_t pos = 0;
  // The search moves a start position through the same text, so each match still points into it
  // and its offset can be computed below. `pos` may equal the size, where an empty match is still
  // possible.
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, match.data(), groups + 1)) {
    re2::StringPiece whole = match[0];
    re2::StringPiece wanted = groups > 0 ? match[1] : whole;
    out.emplace_back(wanted.data(), wanted.size());
    std::size_t end = static_cast<std::size_t>(whole.data() - text.data()) + whole.size();
    // An empty match must step one byte on, or the loop would find it forever.
    pos = whole.empty() ? end + 1 : end;
  }
  return out;
}

std::string stripTrailing(std::string link) {
  while (!link.empty() && std::string_view("\"'<>)]}").find(link.back()) != std::string_view::npos) {
    link.pop_back();
  }
  return link;
}

bool containsSlashDigit(const std::string& s) {
  // Written as i + 1 < size because size - 1 would wrap around on an empty string.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '/' && s[i + 1] >= '0' && s[i + 1] <= '9') return true;
  }
  return false;
}

void logDigitRuns(const std::string& text) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  // Longer runs are cut into pieces: 20 digits give one of 12 and one of 8, while 15 give only one
  // of 12, the 3 left being too few.
  for (auto& run : allMatches(R"(\d{8,12})", text)) {
    // The set only detects repeats; the vector keeps page order.
    if (seen.insert(run).second) distinct.push_back(run);
  }
  if (distinct.empty()) {
    OLOG("⚠️ HTML中没有找到任何8-12位数字");
    return;
  }
  OLOG("🔍 在HTML中找到 {} 个不重复的8-12位数字:", distinct.size());
  for (std::size_t i = 0; i < distinct.size() && i < 10; ++i) {
    OLOG("   [{}] {} (长度: {})", i + 1, distinct[i], distinct[i].size());
  }
}

void logWhatThePageHolds(const std::vector<std::string>& links, const std::string& text) {
  if (!links.empty()) {
    OLOG("⚠️ 找到的链接示例:");
    for (std::size_t i = 0; i < links.size() && i < 5; ++i) OLOG("  [{}] {}", i + 1, links[i]);
    return;
  }
  OLOG("⚠️ 未找到任何链接，输出HTML片段:");
  // The order of this list decides, not the order in the page: "live" is used only when the three
  // names before it are absent.
  for (const char* keyword : {"room_id", "modal_id", "roomId", "live"}) {
    auto at = text.find(keyword);
    if (at == std::string::npos) continue;
    // The window is clamped to the text: a keyword at 40 shows bytes 0 to 240, one at 500 shows
    // 400 to 700.
    std::size_t from = at >= 100 ? at - 100 : 0;
    std::size_t to = std::min(text.size(), at + 200);
    OLOG("  关键字 '{}' 附近内容: {}", keyword, text.substr(from, to - from));
    return;
  }
}

}  // namespace

std::vector<std::string> harvestDouyinLinks(const std::string& text, const DouyinHosts& hosts) {
  const std::string base = literal(hosts.base);
  // The last four patterns have a capture, so allMatches returns the link without its quotes, href
  // or url() wrapper.
  const std::vector<std::string> patterns = {
      R"re(https?://[^"'\s<>]+)re" + base + R"re([^"'\s<>]*)re",
      "https?://" + literal(hosts.live) + R"(/\d+)",
      "https?://" + literal(hosts.main) + R"(/user/[A-Za-z0-9_-]+)",
      R"re("(https?://[^"]*)re" + base + R"re([^"]*)")re",
      R"re('(https?://[^']*)re" + base + R"re([^']*)')re",
      R"re(href="(https?://[^"]*)re" + base + R"re([^"]*)")re",
      R"re(url\((https?://[^)]*)re" + base + R"re([^)]*)\))re",
  };
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& p : patterns) {
    for (auto& contribution : allMatches(p, text)) {
      std::string link = stripTrailing(std::move(contribution));
      // Compared after stripping, so a link found by several patterns, or once with a bracket
      // behind it, is kept once.
      if (!link.empty() && seen.insert(link).second) kept.push_back(link);
    }
  }
  return kept;
}

std::string minePageForLiveRoom(const std::string& text, const DouyinHosts& hosts) {
  OLOG("📄 响应内容长度: {}", text.size());
  if (std::string pc = extractDouyinPCURL(text); !pc.empty()) {
    OLOG("🎯 从响应内容中提取到PC链接: {}", pc);
    return pc;
  }
  std::string id;
  // \d+ takes the whole run before the length is checked, so a 19-digit number is rejected, not
  // cut to 12. Only the first match in the page is considered.
  if (RE2::PartialMatch(text, RE2(literal(hosts.live) + R"(/(\d+))"), &id) && id.size() >= 8 &&
      id.size() <= 12) {
    std::string link = hosts.liveRoomLink(id);
    OLOG("✅ 从完整PC链接提取房间ID: {} (长度: {})，构建PC链接: {}", id, id.size(), link);
    return link;
  }
  // The class of quotes and backslashes lets one pattern read "room_id":"12345678", its
  // backslash-escaped form and a bare number.
  for (const char* p : {R"re("room_id[\"\\]*:\s*[\"\\]*(\d+))re", R"re("modal_id[\"\\]*:\s*[\"\\]*(\d+))re",
                        R"re("roomId[\"\\]*:\s*[\"\\]*(\d+))re", R"re("id_str[\"\\]*:\s*[\"\\]*(\d+))re"}) {
    if (RE2::PartialMatch(text, RE2(p), &id) && id.size() >= 8 && id.size() <= 12) {
      std::string link = hosts.liveRoomLink(id);
      OLOG("✅ 从正则 '{}' 提取房间ID: {} (长度: {})，构建PC链接: {}", p, id, id.size(), link);
      return link;
    }
  }
  logDigitRuns(text);
  std::vector<std::string> links = harvestDouyinLinks(text, hosts);
  OLOG("🔍 找到 {} 个抖音链接", links.size());
  // Two passes, so a live-room link late in the list still wins over a user page found earlier.
  for (const auto& link : links) {
    if (link.find(hosts.live) != std::string::npos && containsSlashDigit(link)) {
      OLOG("✅ 找到直播间链接: {}", link);
      return link;
    }
  }
  for (const auto& link : links) {
    if (link.find(hosts.main + "/user/") != std::string::npos) {
      OLOG("✅ 找到用户主页链接: {}", link);
      return link;
    }
  }
  logWhatThePageHolds(links, text);
  return {};
}

}  // namespace ombrix::douyin
