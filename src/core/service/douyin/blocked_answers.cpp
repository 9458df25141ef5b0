/*
 * Tells refusals from real answers by status, text and failure stage, and keeps no results between
 * calls. isBlockedAnswer judges an HTTP exchange and consults isSitesOwnAnswer only for a 403;
 * isBlockedPage judges a rendered document, for which it has no status. The two host functions
 * walk the same configured names, so a host field added to one belongs in the other.
 */
#include "core/service/douyin/blocked_answers.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <array>
#include <cctype>

#include "core/service/douyin/pushed_chunks.h"

namespace ombrix::douyin {

namespace {

constexpr std::string_view kCaptchaMark = "验证码";

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool blankText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The text between <body ...> and </body>; the whole text when there is no body tag.
std::string_view bodyOf(std::string_view html) {
  auto open = html.find("<body");
  if (open == std::string_view::npos) return html;
  open = html.find('>', open);
  // A body tag that never closes yields empty text, which isBlockedPage takes as blank.
  if (open == std::string_view::npos) return {};
  // Searches from the end, so a closing tag quoted inside a script does not cut the body short.
  auto close = html.rfind("</body>");
  if (close == std::string_view::npos || close < open) close = html.size();
  return html.substr(open + 1, close - open - 1);
}

}  // namespace

bool isDouyinPageHost(std::string_view url, const DouyinHosts& hosts) {
  re2::StringPiece input(url.data(), url.size());
  std::string host;
  // Skips a user part and stops before the port: user:pw@Host:443 captures Host. The capture is
  // lowercased below, so configured hosts must be lowercase to match.
  static const RE2 kHost(R"(^[A-Za-z][A-Za-z0-9+.-]*://(?:[^/?#@]*@)?([^/?#:]+))");
  if (!RE2::PartialMatch(input, kHost, &host)) return false;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string* own : {&hosts.live, &hosts.main, &hosts.shortLink, &hosts.webcast, &hosts.share}) {
    if (!own->empty() && host == *own) return true;
  }
  // The leading dot keeps out a foreign name that merely ends in the same letters as the base.
  return !hosts.base.empty() && (host == hosts.base || endsWith(host, "." + hosts.base));
}

std::vector<std::string> douyinPageUrlPatterns(const DouyinHosts& hosts) {
  std::vector<std::string> out;
  for (const std::string* own : {&hosts.live, &hosts.main, &hosts.shortLink, &hosts.webcast, &hosts.share}) {
    if (!own->empty()) out.push_back("*://" + *own + "/*");
  }
  if (!hosts.base.empty()) {
    out.push_back("*://" + hosts.base + "/*");
    out.push_back("*://*." + hosts.base + "/*");
  }
  return out;
}

bool isSitesOwnAnswer(std::string_view body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  if (body[first] == '{') {
    // Malformed JSON gives a discarded value instead of throwing; it is no object, so the answer
    // is false.
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    return doc.is_object() && doc.contains("status_code");
  }
  static constexpr std::array<std::string_view, 3> kPageState = {kPaceQueue, "RENDER_DATA", "roomStore"};
  for (std::string_view mark : kPageState) {
    if (body.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

bool isBlockedAnswer(int status, std::string_view body, const http::Failure& failure) {
  if (status == 0) return failure.stage == http::FailureStage::kTlsHandshake && failure.reset;
  // Comes before the status checks, so a captcha sent with 200 counts too. A body of 65536 bytes
  // or more that contains the word is not taken for a captcha page on that ground.
  if (body.find(kCaptchaMark) != std::string_view::npos && body.size() < 64 * 1024) return true;
  if (status == 444) return true;
  // A room that is gone may be answered 403 by the site itself: that is the streamer's
  // answer ("not found"), not a refusal of the reader.
  if (status == 403) return !isSitesOwnAnswer(body);
  // A blank body counts only with 200; a 404 or 500 without one is no refusal.
  return status == 200 && blankText(body);
}

bool isBlockedPage(std::string_view html, bool hasData) {
  // Data found settles it first, so a page that shows the captcha word somewhere in its content is
  // not counted.
  if (hasData) return false;
  return html.find(kCaptchaMark) != std::string_view::npos || blankText(bodyOf(html));
}

std::string challengeNonce(std::string_view setCookie) {
  // The name must open the header or follow a separator: "a=1; __ac_nonce=0b7; Path=/" gives 0b7,
  // while x__ac_nonce is passed over.
  static const RE2 kNonce(R"((?:^|[;,]\s*)__ac_nonce=([^;,\s]+))");
  std::string nonce;
  re2::StringPiece input(setCookie.data(), setCookie.size());
  if (!RE2::PartialMatch(input, kNonce, &nonce)) return {};
  return nonce;
}

}  // namespace ombrix::douyin
