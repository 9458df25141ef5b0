#include "core/service/douyin/doors/signed_fetch.h"

#include <cctype>
#include <functional>
#include <optional>

#include "core/browser/shared_browser.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

// A captcha page is small; a real page of the site that merely mentions a code (its
// login box) is not.
constexpr std::size_t kSmallPage = 64 * 1024;

// The host of an https address, lower-cased; nothing for any other address.
std::optional<std::string> httpsHost(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  }
  const std::size_t end = url.find_first_of("/?#", kScheme.size());
  std::string host = url.substr(kScheme.size(), end == std::string::npos ? std::string::npos : end - kScheme.size());
  if (host.empty() || host.find_first_of("@:\\ ") != std::string::npos) return std::nullopt;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

browser::PageFetchPlan signedPlan(const DouyinHosts& hosts, const SignedGetOptions& options) {
  browser::PageFetchPlan plan;
  plan.limit = options.limit;
  plan.readHeld = options.readHeld;
  // The page is wanted for its scripts: read once its network falls quiet after the
  // load; its pictures, sounds and sockets are not loaded.
  plan.open.settle = std::chrono::seconds(5);
  plan.open.quiet = std::chrono::seconds(1);
  plan.open.skippedTypes.push_back("WebSocket");
  plan.open.countsAgainstBudget = [hosts](const std::string& url) { return isDouyinPageHost(url, hosts); };
  plan.open.budgetUrlPatterns = douyinPageUrlPatterns(hosts);
  plan.open.blocked = [](const std::string& html) { return isBlockedPage(html, html.size() >= kSmallPage); };
  plan.blocked = [](const browser::PageFetchAnswer& answer) {
    return isBlockedAnswer(answer.status, answer.body, http::Failure{});
  };
  return plan;
}

}  // namespace

browser::PageFetchAnswer signedGet(browser::SharedBrowser& browser, const std::string& url,
                                   const utils::CancelToken& cancel, const SignedGetOptions& options) {
  const DouyinHosts hosts = currentHosts();
  // Same-origin only: the page's cookies go with its fetch, and to nowhere else.
  std::optional<std::string> host = httpsHost(url);
  if (!host || (*host != hosts.live && *host != hosts.main)) {
    return {0, {}, "no page of Douyin's signs a request to " + url.substr(0, 200)};
  }
  browser::PageFetchPlan plan = signedPlan(hosts, options);
  plan.open.proxyServer = options.proxyServer;
  plan.open.budget = options.budget;
  if (!options.userCookie.empty()) {
    plan.open.cookies = douyinCookies(options.userCookie, "." + hosts.base);
    // Kept by the cookie it holds: another login (or none) is another page.
    plan.keptAs = "https://" + *host + "/ (login " + std::to_string(std::hash<std::string>{}(options.userCookie)) + ")";
  }
  return browser.fetchInPage(cancel, "https://" + *host + "/", url, plan);
}

std::vector<browser::PageCookie> douyinCookies(const std::string& cookie, const std::string& domain) {
  std::vector<browser::PageCookie> out;
  std::size_t at = 0;
  while (at < cookie.size()) {
    std::size_t end = cookie.find(';', at);
    if (end == std::string::npos) end = cookie.size();
    std::string pair = cookie.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const auto first = s.find_first_not_of(" \t");
      if (first == std::string::npos) return std::string();
      return s.substr(first, s.find_last_not_of(" \t") - first + 1);
    };
    std::string name = trim(pair.substr(0, eq));
    if (name.empty()) continue;
    out.push_back({std::move(name), trim(pair.substr(eq + 1)), domain});
  }
  return out;
}

SignedGet signedFormWithLogin(browser::SharedBrowser& browser, std::string userCookie) {
  return [&browser, userCookie = std::move(userCookie)](const std::string& url, const utils::CancelToken& cancel) {
    SignedGetOptions options;
    options.readHeld = true;
    options.userCookie = userCookie;
    browser::PageFetchAnswer answer = signedGet(browser, url, cancel, options);
    return DoorResponse{answer.status, std::move(answer.body), std::move(answer.error)};
  };
}

SignedGet signedFormIn(browser::SharedBrowser& browser, std::string proxyServer, scheduler::RequestBudget* budget) {
  return [&browser, proxyServer = std::move(proxyServer), budget](const std::string& url,
                                                                  const utils::CancelToken& cancel) {
    SignedGetOptions options;
    options.readHeld = true;
    options.proxyServer = proxyServer;
    options.budget = budget;
    browser::PageFetchAnswer answer = signedGet(browser, url, cancel, options);
    return DoorResponse{answer.status, std::move(answer.body), std::move(answer.error)};
  };
}

}  // namespace ombrix::douyin
