/*
 * Holds what the follow feed has shown of the watched streamers and passes its news to their
 * workers. The feed's loop calls noteRound, which compares a round with the one before, stores
 * news for streamers who went live or left, and cancels their wait tokens. A woken worker collects
 * the entry with takeNews, and covers tells whether the feed can be relied on for a streamer. One
 * mutex guards the state on both sides; methods ending in Locked expect the caller to hold it. The
 * ids ever shown are also kept in a file, which load reads back.
 */
#include "core/detector/feed_coverage.h"

#include <algorithm>

#include "core/log/logger.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix {

FeedCoverage::FeedCoverage(std::string file) : file_(std::move(file)) {}

// Reads and filters without the lock, then replaces shown_ whole under it. Ids that a round added
// before this call would be lost from memory, so load belongs before the first round.
void FeedCoverage::load(const std::vector<std::string>& watched) {
  std::set<std::string> shown;
  if (auto text = platform::readFile(file_)) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the warning below instead of a throw.
    nlohmann::json doc = nlohmann::json::parse(text.value(), nullptr, false);
    auto list = doc.is_object() ? doc.find("shown") : doc.end();
    if (!doc.is_object() || list == doc.end() || !list->is_array()) {
      OLOG("⚠️ 关注直播列表记录文件无法读取，已忽略: {}", file_);
    } else {
      for (const auto& id : *list) {
        if (id.is_string() && std::find(watched.begin(), watched.end(), id.get<std::string>()) != watched.end()) {
          shown.insert(id.get<std::string>());
        }
      }
    }
  }
  std::lock_guard lock(mutex_);
  shown_ = std::move(shown);
}

void FeedCoverage::saveLocked() const {
  if (file_.empty()) return;
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& id : shown_) list.push_back(id);
  // The replace handler substitutes invalid UTF-8 in an id; the default handler would throw out of
  // the feed's round.
  const std::string text = nlohmann::json{{"shown", list}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string folder = platform::utf8String(platform::utf8Path(file_).parent_path());
  // A bare file name has no parent folder, so there is nothing to create and the write goes ahead.
  Status err = folder.empty() ? std::nullopt : platform::createDirectories(folder, 0755);
  if (!err) err = platform::writeFileAtomically(file_, text + "\n", 0644);
  // The memory keeps working without the file; only a restart forgets.
  if (err) OLOG("⚠️ 保存关注直播列表记录失败: {}, err: {}", file_, err->message());
}

const char* feedStateName(FeedCoverage::State state) {
  switch (state) {
    case FeedCoverage::State::kOff: return "off";
    case FeedCoverage::State::kNoLogin: return "no_login";
    case FeedCoverage::State::kWorking: return "working";
    case FeedCoverage::State::kLoggedOut: return "logged_out";
    case FeedCoverage::State::kFailing: return "failing";
  }
  return "off";
}

void FeedCoverage::learn(const std::string& id, const std::string& secUid, const std::string& roomId,
                         const std::string& webRid) {
  std::lock_guard lock(mutex_);
  Learned& l = learned_[id];
  // Empty arguments leave earlier knowledge in place, so a check that learned only the room id
  // does not erase a known secUid.
  if (!secUid.empty()) l.secUid = secUid;
  if (!roomId.empty()) l.roomId = roomId;
  if (!webRid.empty()) l.webRid = webRid;
}

StreamerKeys FeedCoverage::withLearned(StreamerKeys keys) const {
  std::lock_guard lock(mutex_);
  auto it = learned_.find(keys.id);
  if (it == learned_.end()) return keys;
  // The caller's own secUid wins over the learned one, whereas a learned roomId replaces the
  // caller's, and a learned webRid joins the set of rooms.
  if (keys.secUid.empty()) keys.secUid = it->second.secUid;
  if (!it->second.roomId.empty()) keys.roomId = it->second.roomId;
  if (!it->second.webRid.empty()) keys.rooms.insert(it->second.webRid);
  return keys;
}

void FeedCoverage::noteRecording(const std::string& id, bool recording) {
  std::lock_guard lock(mutex_);
  if (recording) {
    recording_.insert(id);
  } else {
    recording_.erase(id);
  }
}

bool FeedCoverage::covers(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return state_ == State::kWorking && shown_.contains(id);
}

std::optional<douyin::FeedEntry> FeedCoverage::takeNews(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = news_.find(id);
  if (it == news_.end()) return std::nullopt;
  douyin::FeedEntry entry = std::move(it->second);
  news_.erase(it);
  return entry;
}

utils::CancelToken FeedCoverage::waitToken(const std::string& id, const utils::CancelToken& parent) {
  utils::CancelToken token = parent.child();
  // Looking for news and storing the token happen under one lock. News therefore either is already
  // in news_ here or finds the token in waits_, and no wake-up is lost between the two. Until
  // takeNews removes the entry, each new token for this id comes back already cancelled.
  std::lock_guard lock(mutex_);
  // News that came before the worker began to wait ends the wait at once.
  if (news_.contains(id)) token.cancel();
  waits_[id] = token;
  return token;
}

void FeedCoverage::pointOutLocked(const std::string& id, douyin::FeedEntry entry, Clock::time_point now) {
  // Overwrites news not yet taken, so a worker that was busy for several rounds sees only the
  // latest entry.
  news_[id] = std::move(entry);
  pointedOutAt_[id] = now;
  // Cancelling only wakes the wait (no callback of the worker's takes this lock).
  if (auto w = waits_.find(id); w != waits_.end()) w->second.cancel();
}

// An id is returned at most once: the first loop takes only those live in this round, the second
// only those that are not.
std::vector<std::string> FeedCoverage::noteRound(const std::map<std::string, douyin::FeedEntry>& named,
                                                 std::chrono::system_clock::time_point at) {
  const Clock::time_point now = Clock::now();
  std::vector<std::string> pointed;
  std::lock_guard lock(mutex_);
  lastAnswer_ = at;
  bool grew = false;
  for (const auto& [id, entry] : named) {
    // The insert stands left of || so that it still runs once grew is true; the other way round,
    // later new ids would be skipped.
    grew = shown_.insert(id).second || grew;
    if (!entry.live || recording_.contains(id)) continue;
    const bool wasLive = liveNow_.contains(id);
    auto last = pointedOutAt_.find(id);
    // Someone not live in the last round is pointed out at once. Someone still live waits for
    // kPointOutAgain: pointed out at 0 s, they are passed over at 40 s and pointed out again at 60
    // s, since 60 < 60 is false.
    if (wasLive && last != pointedOutAt_.end() && now - last->second < kPointOutAgain) continue;
    pointOutLocked(id, entry, now);
    pointed.push_back(id);
  }
  // Gone from the feed: the broadcast has likely ended; a recording sees that itself.
  for (const auto& [id, entry] : liveNow_) {
    auto still = named.find(id);
    if ((still != named.end() && still->second.live) || recording_.contains(id)) continue;
    // The streamer may be missing from this round, so the news is built from the previous round's
    // entry with live turned off.
    douyin::FeedEntry gone = entry;
    gone.live = false;
    pointOutLocked(id, gone, now);
    pointed.push_back(id);
  }
  // Rebuilt only now because both loops above need the previous round. Recorded streamers are
  // included, so one whose recording ends while still live counts as wasLive in the next round.
  liveNow_.clear();
  for (const auto& [id, entry] : named) {
    if (entry.live) liveNow_.emplace(id, entry);
  }
  if (grew) saveLocked();
  return pointed;
}

// The reason is updated even when the state stays the same, so false does not mean that why_ is
// unchanged. Clearing liveNow_ on a failure makes the next good round treat whoever is live as
// newly live, and report nobody as gone.
bool FeedCoverage::noteState(State state, const std::string& why) {
  std::lock_guard lock(mutex_);
  why_ = why;
  if (state_ == state) return false;
  state_ = state;
  // What the feed said last no longer holds once it stops answering.
  if (state != State::kWorking) liveNow_.clear();
  return true;
}

FeedCoverage::State FeedCoverage::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

nlohmann::ordered_json FeedCoverage::status(const std::vector<std::string>& watched) const {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json covered = nlohmann::ordered_json::array();
  nlohmann::ordered_json never = nlohmann::ordered_json::array();
  for (const std::string& id : watched) {
    if (shown_.contains(id)) {
      covered.push_back(id);
    } else {
      never.push_back(id);
    }
  }
  const std::int64_t last =
      lastAnswer_ ? std::chrono::duration_cast<std::chrono::seconds>(lastAnswer_->time_since_epoch()).count() : 0;
  // Being logged out or failing still counts as enabled; only kOff and kNoLogin do not.
  return {{"enabled", state_ != State::kOff && state_ != State::kNoLogin},
          {"state", feedStateName(state_)},
          {"lastAnswer", last},
          {"why", why_},
          {"covered", std::move(covered)},
          {"neverShown", std::move(never)}};
}

}  // namespace ombrix
