/*
 * Finds a Douyin link in pasted text and offers the trimming and length-checked capture that other
 * code builds on. Text is trimmed first, then tried against one pattern per kind of link, and the
 * trimmed text itself is the answer when none matches. The functions share no changing state.
 */
#include "core/service/douyin/url_extraction.h"

#include <re2/re2.h>

#include <string_view>
#include <vector>

#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

// Byte length of the white-space character at the start (forward) or end (backward) of
// `text`, 0 when there is none. Covers ASCII and Unicode spaces (share texts pasted from
// phones carry no-break and ideographic spaces).
std::size_t spaceAt(std::string_view text, bool atEnd) {
  // Each entry is a whole UTF-8 character, so trimming by its size cannot leave half a character
  // behind.
  static const std::vector<std::string_view> kSpaces = {
      " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (std::string_view sp : kSpaces) {
    if (atEnd ? text.ends_with(sp) : text.starts_with(sp)) return sp.size();
  }
  return 0;
}

}  // namespace

std::string trimSpace(const std::string& text) {
  std::string_view view(text);
  while (std::size_t n = spaceAt(view, false)) view.remove_prefix(n);
  while (std::size_t n = spaceAt(view, true)) view.remove_suffix(n);
  return std::string(view);
}

// `pattern` needs a capture group, and lengths are in bytes. Only the leftmost match is judged:
// (\d+) on "12 12345678" with minLen 8 captures "12" and gives empty text, without trying the
// later number.
std::string captureWithLength(const std::string& pattern, const std::string& text,
                              std::size_t minLen, std::size_t maxLen) {
  RE2 re(pattern);
  std::string capture;
  if (!RE2::PartialMatch(text, re, &capture)) return {};
  if (capture.size() < minLen || capture.size() > maxLen) return {};
  return capture;
}

std::string ExtractDouyinURL(const std::string& text) {
  std::string trimmed = trimSpace(text);
  DouyinHosts h = currentHosts();
  // The order is a priority: a short link wins over a live-room link that stands earlier in the
  // text. The live-room pattern ends after the digits and an optional slash, which drops a query
  // string, while the last three run on to the next white space.
  const std::vector<std::string> patterns = {
      "https?://" + literal(h.shortLink) + "/[A-Za-z0-9_]+/?",
      "https?://" + literal(h.live) + R"(/\d+/?)",
      "https?://" + literal(h.webcast) + R"(/[^\s]+)",
      "https?://" + literal(h.main) + R"(/user/[^\s]+)",
      "https?://" + literal(h.share) + R"(/share/user/[^\s]+)",
  };
  for (const auto& p : patterns) {
    RE2 re(p);
    re2::StringPiece input(trimmed), match;
    if (re.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) {
      // `match` only points into `trimmed`, so the text is copied before it is returned.
      std::string url(match.data(), match.size());
      OLOG("📌 从文本中提取到URL: {}", log::shown(url));
      return url;
    }
  }
  return trimmed;
}

}  // namespace ombrix::douyin
