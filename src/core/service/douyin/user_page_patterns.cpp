/*
 * Reads a rendered user page by regular expressions: the nickname, the live room it links to, and
 * whether it looks like a profile at all. Patterns stand in ordered groups, and the order is the
 * priority, whatever the positions in the page. Nickname captures are cleaned up per group and
 * recorded as steps, so a caller can see which pattern gave the result. The fixed patterns are
 * compiled once, while those holding host names are built on each call.
 */
#include "core/service/douyin/user_page_patterns.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <string_view>

#include "core/service/douyin/url_extraction.h"

namespace ombrix::douyin {

namespace {

using PatternList = std::vector<std::unique_ptr<const RE2>>;

// RE2 objects can be neither copied nor moved, hence the pointers. The addresses stay valid as
// long as the list, which lets firstMatch hand them out.
PatternList compile(std::initializer_list<const char*> patterns) {
  PatternList out;
  for (const char* p : patterns) out.push_back(std::make_unique<const RE2>(p));
  return out;
}

// Compiled once per process; RE2 objects are safe to share between threads.
const PatternList& titlePatterns() {
  // The second pattern's capture may keep a trailing space: "<title>小明 - 抖音" captures "小明 ", which
  // findNickname trims.
  static const PatternList kPatterns = compile({
      R"re(<title>([^的<]+)的抖音)re",
      R"re(<title>([^<\-]+)\s*-\s*抖音)re",
      R"re(<title>([^<]+?)\s*的个人主页)re",
      R"re(<title>抖音\s*-\s*([^<]+))re",
  });
  return kPatterns;
}

const PatternList& dataPatterns() {
  // The field is looked for in plain JSON, in JSON with backslash-escaped quotes and in
  // attributes. The broad "name" comes after the nickname keys, since it would match many
  // unrelated fields.
  static const PatternList kPatterns = compile({
      R"re("nickname"\s*:\s*"([^"]+)")re",
      R"re("nickName"\s*:\s*"([^"]+)")re",
      R"re(\\"nickname\\":\\"([^"\\]+)\\")re",
      R"re(\\"nickName\\":\\"([^"\\]+)\\")re",
      R"re("name"\s*:\s*"([^"]+)")re",
      R"re(\\"name\\":\\"([^"\\]+)\\")re",
      R"re(nickname='([^']+)')re",
      R"re(nickname=&quot;([^&]+)&quot;)re",
      R"re(data-nickname="([^"]+)")re",
  });
  return kPatterns;
}

const PatternList& metaPatterns() {
  static const PatternList kPatterns = compile({
      R"re(<meta[^>]*name="author"[^>]*content="([^"]+)")re",
      R"re(<meta[^>]*property="og:title"[^>]*content="([^"]+)")re",
      R"re(<meta[^>]*name="twitter:title"[^>]*content="([^"]+)")re",
  });
  return kPatterns;
}

const PatternList& roomIdPatterns() {
  // Quotes, colons and spaces between key and number are skipped, so "roomId":"7312345678" gives
  // 7312345678. The second form also takes "=", as in a query string. Numbers under ten digits do
  // not match.
  static const PatternList kPatterns = compile({
      R"re("roomId["\s:]+(\d{10,}))re",
      R"re(room_id["\s:=]+(\d{10,}))re",
  });
  return kPatterns;
}

// The first pattern of the list that matches, with its capture.
const RE2* firstMatch(const PatternList& patterns, const std::string& page, std::string& capture) {
  // List order decides: a later pattern is tried only when the earlier ones match nowhere in the
  // page.
  for (const auto& re : patterns) {
    if (RE2::PartialMatch(page, *re, &capture)) return re.get();
  }
  return nullptr;
}

// The search resumes behind the inserted text, so a replacement is not scanned again: "&amp;amp;"
// becomes "&amp;" and stays so. `from` must not be empty, or the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string decodeEntities(std::string text) {
  replaceAll(text, "&quot;", "\"");
  replaceAll(text, "&amp;", "&");
  replaceAll(text, "&lt;", "<");
  replaceAll(text, "&gt;", ">");
  return text;
}

std::string cutEndings(std::string text) {
  for (std::string_view ending : {std::string_view("的抖音主页"), std::string_view(" - 抖音")}) {
    if (text.ends_with(ending)) text.resize(text.size() - ending.size());
  }
  return text;
}

}  // namespace

std::vector<NicknameStep> findNickname(const std::string& page) {
  std::vector<NicknameStep> steps;
  std::string capture;
  if (const RE2* re = firstMatch(titlePatterns(), page, capture)) {
    // The step is recorded even if trimming leaves nothing, as with a title of spaces only; the
    // next group is then tried and its step follows this one.
    steps.push_back({NicknameSource::kTitle, re->pattern(), trimSpace(capture)});
    if (!steps.back().nickname.empty()) return steps;
  }
  if (const RE2* re = firstMatch(dataPatterns(), page, capture)) {
    steps.push_back({NicknameSource::kData, re->pattern(), decodeEntities(trimSpace(capture))});
    if (!steps.back().nickname.empty()) return steps;
  }
  if (const RE2* re = firstMatch(metaPatterns(), page, capture)) {
    steps.push_back({NicknameSource::kMeta, re->pattern(), cutEndings(trimSpace(capture))});
  }
  return steps;
}

std::string nicknameOf(const std::vector<NicknameStep>& steps) {
  return steps.empty() ? std::string() : steps.back().nickname;
}

std::optional<LiveRoomMatch> findLiveRoom(const std::string& page, const DouyinHosts& hosts) {
  // Built from the configured hosts, so compiled per call; small beside a page load.
  const std::array<RE2, 3> hostPatterns = {
      RE2("https?://" + literal(hosts.live) + R"re(/(\d+))re"),
      RE2(literal(hosts.live) + R"re(/(\d+))re"),
      RE2(literal(hosts.webcast) + R"re(/(\d+))re"),
  };
  std::string capture;
  for (const RE2& re : hostPatterns) {
    if (RE2::PartialMatch(page, re, &capture)) return LiveRoomMatch{capture, re.pattern()};
  }
  if (const RE2* re = firstMatch(roomIdPatterns(), page, capture)) {
    return LiveRoomMatch{capture, re->pattern()};
  }
  return std::nullopt;
}

bool hasProfileMarks(const std::string& page) {
  // Tags, comments and spaces may stand before the colon, so "抖音号<!-- -->：" matches; the word
  // without a colon does not.
  static const RE2 kAccountLine(R"re(抖音号(?:\s|&nbsp;|<[^>]*>)*[:：])re");
  return RE2::PartialMatch(page, kAccountLine);
}

// Replaces byte for byte: "a/b:c" with 1700000000 gives "debug_a_b_c_1700000000.html".
std::string diagnosticFileName(const std::string& nickname, long long unixSeconds) {
  std::string safe = nickname;
  for (char& c : safe) {
    bool reserved = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    // Control characters cannot be in a Windows file name either, and a line break in a
    // name breaks every log line that shows it.
    bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (reserved || control) c = '_';
  }
  return "debug_" + safe + "_" + std::to_string(unixSeconds) + ".html";
}

}  // namespace ombrix::douyin
