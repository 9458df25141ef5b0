/*
 * Counts, per file, the rewrites that have claimed it, and runs an action only while that count is
 * zero. claim() adds one under a normalised key and hands back a Claim that takes it off again
 * when released. Registry and claims share one State, whose mutex guards the map.
 */
#include "core/media/rewrite_claims.h"

#include <filesystem>
#include <utility>

#include "platform/utf8_path.h"

namespace ombrix {

namespace {

// One spelling per file: the recorder and the library may name the same file with a
// relative and an absolute root, or with "." and ".." in it.
std::string keyOf(const std::string& path) {
  std::error_code ec;
  // Works on the text of the path: "/rec/./a/../b.mp4" becomes "/rec/b.mp4", but symbolic links
  // are not resolved.
  std::filesystem::path full = std::filesystem::absolute(platform::utf8Path(path), ec);
  if (ec) full = platform::utf8Path(path);
  return platform::utf8String(full.lexically_normal());
}

}  // namespace

struct RewriteClaims::Claim::State {
  std::mutex mutex;
  std::map<std::string, int> claimed;  // by keyOf, how many claims
};

RewriteClaims::Claim::Claim(std::shared_ptr<State> state, std::string key)
    : state_(std::move(state)), key_(std::move(key)) {}

// Moving empties the source's state_, which makes its later release() do nothing, so a claim is
// counted off once.
RewriteClaims::Claim::Claim(Claim&& other) noexcept
    : state_(std::move(other.state_)), key_(std::move(other.key_)) {}

RewriteClaims::Claim& RewriteClaims::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    key_ = std::move(other.key_);
  }
  return *this;
}

RewriteClaims::Claim::~Claim() { release(); }

void RewriteClaims::Claim::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->claimed.find(key_);
    // Two claims on one file take the count from 2 to 1 to 0; the entry goes at 0 because
    // unlessClaimed tests for its presence, not its value.
    if (it != state_->claimed.end() && --it->second == 0) state_->claimed.erase(it);
  }
  state_.reset();
}

RewriteClaims::RewriteClaims() : state_(std::make_shared<Claim::State>()) {}

RewriteClaims::Claim RewriteClaims::claim(const std::string& path) {
  std::string key = keyOf(path);
  {
    std::lock_guard lock(state_->mutex);
    ++state_->claimed[key];
  }
  return Claim(state_, std::move(key));
}

bool RewriteClaims::unlessClaimed(const std::string& path, const std::function<void()>& action) {
  const std::string key = keyOf(path);
  // The lock stays held during action, so action must not claim, release or query through this
  // same registry: std::mutex is not recursive and it would deadlock.
  std::lock_guard lock(state_->mutex);
  if (state_->claimed.count(key) != 0) return false;
  action();
  return true;
}

}  // namespace ombrix
