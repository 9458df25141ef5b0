#include "core/service/douyin/doors/door_health.h"

#include <algorithm>

#include "core/log/logger.h"

namespace ombrix::douyin {

namespace {

long long minutesOf(std::chrono::milliseconds d) {
  return std::chrono::duration_cast<std::chrono::minutes>(d).count();
}

}  // namespace

DoorHealth::DoorHealth(Now now) : now_(std::move(now)) {}

bool DoorHealth::skipped(Door door) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(door);
  return it != entries_.end() && it->second.broken && now_() < it->second.skippedUntil;
}

bool DoorHealth::wantsSigned(Door door) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(door);
  return it != entries_.end() && it->second.signedForm && now_() - it->second.signedSince < kPlainRetry;
}

void DoorHealth::noteWorks(Door door, bool signedForm) {
  std::lock_guard lock(mutex_);
  auto [it, added] = entries_.try_emplace(door);
  Entry& e = it->second;
  if (added) e.since = std::chrono::system_clock::now();
  const bool wasBroken = e.broken;
  const bool formChanged = e.signedForm != signedForm;
  if (signedForm) e.signedSince = now_();  // also after an hourly plain try that was refused again
  if (!wasBroken && !formChanged) return;
  e.broken = false;
  e.skip = std::chrono::milliseconds(0);
  e.signedForm = signedForm;
  e.since = std::chrono::system_clock::now();
  if (wasBroken) {
    OLOG("🚪 {} 恢复可用{}", doorName(door), signedForm ? "（签名请求）" : "");
  } else if (signedForm) {
    OLOG("🚪 {} 的普通请求被拒绝，改用页面内的签名请求", doorName(door));
  } else {
    OLOG("🚪 {} 的普通请求恢复可用，不再签名", doorName(door));
  }
}

void DoorHealth::noteBroken(Door door, const std::string& why) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[door];
  // Broken again when tried after its skip: twice as long, within the bound.
  e.skip = e.broken ? std::min<std::chrono::milliseconds>(e.skip * 2, kLongestSkip)
                    : std::chrono::milliseconds(kFirstSkip);
  if (!e.broken) e.since = std::chrono::system_clock::now();
  e.broken = true;
  e.skippedUntil = now_() + e.skip;
  OLOG("🚪 {} 读不通（{}），{} 分钟内跳过，改用下一种方式", doorName(door), why, minutesOf(e.skip));
}

std::vector<DoorHealth::State> DoorHealth::states() const {
  std::lock_guard lock(mutex_);
  std::vector<State> out;
  for (const auto& [door, e] : entries_) {
    out.push_back({door, e.broken, e.signedForm, e.since, e.skippedUntil});
  }
  return out;
}

}  // namespace ombrix::douyin
