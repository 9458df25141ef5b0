#include "core/service/douyin/doors/anonymous_cookie.h"

#include <array>
#include <re2/re2.h>

#include <vector>

namespace ombrix::douyin {

namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// The "name=value" pairs of a Cookie header, trimmed, empty ones dropped.
std::vector<std::string_view> pairsOf(std::string_view cookie) {
  std::vector<std::string_view> out;
  while (!cookie.empty()) {
    const auto semi = cookie.find(';');
    std::string_view part = trim(cookie.substr(0, semi));
    if (!part.empty()) out.push_back(part);
    if (semi == std::string_view::npos) break;
    cookie.remove_prefix(semi + 1);
  }
  return out;
}

std::string_view nameOf(std::string_view pair) { return trim(pair.substr(0, pair.find('='))); }

std::string joined(const std::vector<std::string_view>& pairs) {
  std::string out;
  for (std::string_view p : pairs) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

}  // namespace

AnonymousCookie::AnonymousCookie(Now now) : now_(std::move(now)) {}

std::optional<std::string> AnonymousCookie::fresh() const {
  std::lock_guard lock(mutex_);
  if (ttwid_.empty() || now_() - fetchedAt_ >= kKeep) return std::nullopt;
  return ttwid_;
}

bool AnonymousCookie::fetchDue() const {
  std::lock_guard lock(mutex_);
  return dueLocked();
}

bool AnonymousCookie::claimFetch(const utils::CancelToken& cancel) {
  std::unique_lock lock(mutex_);
  while (fetching_) {
    if (cancel.isCancelled()) return false;
    // Polled: the cancellation has no way into this wait.
    fetched_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (!dueLocked()) return false;
  fetching_ = true;
  return true;
}

bool AnonymousCookie::dueLocked() const {
  const auto now = now_();
  if (failedAt_ && now - *failedAt_ < kAfterFailure) return false;
  return ttwid_.empty() || now - fetchedAt_ >= kKeep;
}

void AnonymousCookie::store(std::string ttwid) {
  std::lock_guard lock(mutex_);
  ttwid_ = std::move(ttwid);
  fetchedAt_ = now_();
  failedAt_.reset();
  fetching_ = false;
  fetched_.notify_all();
}

void AnonymousCookie::noteFetchFailed() {
  std::lock_guard lock(mutex_);
  failedAt_ = now_();
  fetching_ = false;
  fetched_.notify_all();
}

void AnonymousCookie::release() {
  std::lock_guard lock(mutex_);
  fetching_ = false;
  fetched_.notify_all();
}

void AnonymousCookie::forget(const std::string& sent) {
  std::lock_guard lock(mutex_);
  if (ttwid_ != sent) return;
  ttwid_.clear();
  failedAt_.reset();
}

std::string ttwidOfSetCookie(std::string_view setCookie) {
  static const RE2 kTtwid(R"((?:^|[;,]\s*)ttwid=([^;,\s]+))");
  std::string value;
  re2::StringPiece input(setCookie.data(), setCookie.size());
  if (!RE2::PartialMatch(input, kTtwid, &value)) return {};
  return value;
}

bool isLoginCookie(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kPrefixes = {
      "sessionid", "sid_", "ssid_", "uid_tt", "sso_uid_tt", "passport_", "toutiao_sso_user", "sso_auth", "odin_tt"};
  static constexpr std::array<std::string_view, 4> kNames = {"n_mh", "d_ticket", "login_time", "LOGIN_STATUS"};
  for (std::string_view p : kPrefixes) {
    if (startsWith(name, p)) return true;
  }
  for (std::string_view n : kNames) {
    if (name == n) return true;
  }
  return false;
}

std::string withoutLoginCookies(std::string_view cookie) {
  std::vector<std::string_view> kept;
  for (std::string_view pair : pairsOf(cookie)) {
    if (!isLoginCookie(nameOf(pair))) kept.push_back(pair);
  }
  return joined(kept);
}

std::string withTtwid(std::string_view cookie, const std::string& ttwid) {
  if (ttwid.empty()) return std::string(cookie);
  const std::string own = "ttwid=" + ttwid;
  std::vector<std::string_view> pairs;
  bool replaced = false;
  for (std::string_view pair : pairsOf(cookie)) {
    if (nameOf(pair) == "ttwid") {
      if (!replaced) pairs.push_back(own);
      replaced = true;
    } else {
      pairs.push_back(pair);
    }
  }
  if (!replaced) pairs.insert(pairs.begin(), own);
  return joined(pairs);
}

}  // namespace ombrix::douyin
