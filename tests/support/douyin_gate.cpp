#include "support/douyin_gate.h"

namespace ombrix::test {

namespace {

// The slider-captcha page a blocked reader is shown: no room, no profile.
constexpr const char* kCaptchaPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>验证码中间页</title></head>"
    "<body><div id=\"captcha_container\">请完成下列验证后继续: 验证码</div></body></html>";

// A page that sets the cookie, as the real one does by script, and reloads.
constexpr const char* kChallengePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>"
    "document.cookie='__ac_nonce=0675f1a2b00c8d9e4f1a2;path=/';location.reload();"
    "</script></body></html>";

}  // namespace

void DouyinGate::ban(BanRules rules) {
  std::lock_guard lock(mutex_);
  rules_ = rules;
}

void DouyinGate::banNow(std::chrono::milliseconds length, Refusal refusal) {
  std::lock_guard lock(mutex_);
  // Replaces the end of a ban already running, so a short length can also cut a longer ban down.
  bannedUntil_ = Clock::now() + length;
  current_ = refusal;
  ++bans_;
}

void DouyinGate::banPeer(std::string address, Refusal refusal) {
  std::lock_guard lock(mutex_);
  bannedPeer_ = std::move(address);
  current_ = refusal;
}

int DouyinGate::requestsFrom(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = fromPeer_.find(address);
  return it == fromPeer_.end() ? 0 : it->second;
}

void DouyinGate::requireNonce(bool required) {
  std::lock_guard lock(mutex_);
  nonceRequired_ = required;
}

bool DouyinGate::admit(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  all_.push_back(now);
  ++fromPeer_[request.remote_addr];
  if (now < bannedUntil_ || (!bannedPeer_.empty() && request.remote_addr == bannedPeer_)) {
    ++refused_;
    refuse(current_, response);
    return false;
  }
  if (rules_) {
    recent_.push_back(now);
    while (!recent_.empty() && now - recent_.front() > rules_->window) recent_.pop_front();
    const double allowed = rules_->perSecond * std::chrono::duration<double>(rules_->window).count();
    if (static_cast<double>(recent_.size()) > allowed) {
      bannedUntil_ = now + rules_->length;
      current_ = rules_->refusal;
      ++bans_;
      recent_.clear();
      ++refused_;
      refuse(current_, response);
      return false;
    }
  }
  if (nonceRequired_ && request.get_header_value("Cookie").find("__ac_nonce=") == std::string::npos) {
    ++challenges_;
    response.set_header("Set-Cookie", "__ac_nonce=0675f1a2b00c8d9e4f1a2; Path=/; Secure");
    response.set_content(kChallengePage, "text/html; charset=utf-8");
    return false;
  }
  return true;
}

// Called with mutex_ held by admit, so it must not lock it. The captcha and the empty body set no
// status, which httplib sends as 200: a reader has to recognise them by their content.
void DouyinGate::refuse(Refusal refusal, httplib::Response& response) {
  switch (refusal) {
    case Refusal::kCaptcha:
      response.set_content(kCaptchaPage, "text/html; charset=utf-8");
      return;
    case Refusal::kStatus444:
      response.status = 444;
      return;
    case Refusal::kStatus403:
      response.status = 403;
      response.set_content("Forbidden", "text/plain");
      return;
    case Refusal::kEmptyBody:
      response.set_content("", "text/html; charset=utf-8");
      return;
  }
}

std::vector<DouyinGate::Clock::time_point> DouyinGate::requestTimes() const {
  std::lock_guard lock(mutex_);
  return all_;
}

int DouyinGate::bansStarted() const {
  std::lock_guard lock(mutex_);
  return bans_;
}

int DouyinGate::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

int DouyinGate::challenges() const {
  std::lock_guard lock(mutex_);
  return challenges_;
}

}  // namespace ombrix::test
