#include "core/history/broadcast_history.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/log/logger.h"
#include "core/utils/time_format.h"

namespace ombrix::history {

namespace {

using Json = nlohmann::ordered_json;
using ByStreamer = std::map<std::string, std::vector<Broadcast>>;

// An open broadcast's last sighting is written at most this often: a sighting lost with
// a dying program costs at most this much of its length.
constexpr std::chrono::minutes kSightingStep{5};

// A missing key and a non-string value give the same nullopt, so a caller that must tell them
// apart looks the key up itself, as readEntry does for "end".
std::optional<Time> timeMember(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return utils::parseRfc3339(it->get<std::string>());
}

// One entry of the file; nullopt when it is not one.
std::optional<std::pair<std::string, Broadcast>> readEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto id = entry.find("streamerId");
  if (id == entry.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  auto start = timeMember(entry, "start");
  if (!start) return std::nullopt;
  Broadcast b{*start, std::nullopt, false, std::nullopt};
  auto end = entry.find("end");
  if (end != entry.end() && !(end->is_string() && end->get<std::string>().empty()) && !end->is_null()) {
    b.end = timeMember(entry, "end");
    if (!b.end || *b.end < b.start) return std::nullopt;
  }
  auto recorded = entry.find("recorded");
  if (recorded != entry.end() && recorded->is_boolean()) b.recorded = recorded->get<bool>();
  if (!b.end) {
    // Left open by a program that stopped or died while the streamer was live: it goes
    // on if the streamer is seen live again soon (one broadcast across a restart), else
    // it ended when it was last seen (see noteLive, noteOffline).
    auto seen = timeMember(entry, "lastSeen");
    if (seen && *seen >= b.start) b.lastSeen = seen;
  }
  return std::pair{id->get<std::string>(), b};
}

// An open broadcast gets an empty "end", plus "lastSeen" when there was a sighting; readEntry
// relies on that pair to close it after a restart.
Json toJson(const std::string& id, const Broadcast& b) {
  Json entry{{"streamerId", id},
             {"start", utils::formatRfc3339(b.start)},
             {"end", b.end ? utils::formatRfc3339(*b.end) : std::string()},
             {"recorded", b.recorded}};
  if (!b.end && b.lastSeen) entry["lastSeen"] = utils::formatRfc3339(*b.lastSeen);
  return entry;
}

// An open broadcast last seen longer before `at` than a restart takes.
bool openAfterGap(const Broadcast& b, Time at) {
  return !b.end && b.lastSeen && at - *b.lastSeen > BroadcastHistory::kSameBroadcastGap;
}

// Drops what ended before `cutoff`.
void dropOld(ByStreamer& all, Time cutoff) {
  for (auto it = all.begin(); it != all.end();) {
    // An open broadcast has no end and is judged by its start.
    std::erase_if(it->second, [&](const Broadcast& b) { return b.end.value_or(b.start) < cutoff; });
    it = it->second.empty() ? all.erase(it) : std::next(it);
  }
}

}  // namespace

BroadcastHistory::BroadcastHistory(std::string file)
    : file_(std::make_shared<recordings::RecordingsFile>(std::move(file))) {}

BroadcastHistory::BroadcastHistory(std::shared_ptr<recordings::RecordingsFile> file) : file_(std::move(file)) {}

void BroadcastHistory::load() {
  ByStreamer loaded;
  bool damaged = false;
  std::optional<Json> entries = file_->readMember("broadcasts", &damaged);
  if (entries && !entries->is_array()) {
    damaged = true;
    entries.reset();
  }
  std::size_t skipped = 0;
  if (entries) {
    for (const Json& entry : *entries) {
      auto read = readEntry(entry);
      if (!read) {
        ++skipped;
        continue;
      }
      loaded[read->first].push_back(read->second);
    }
  }
  if (damaged) {
    OLOG("⚠️ 直播记录文件无法读取，从空记录开始: {}", file_->path());
  } else if (skipped > 0) {
    OLOG("⚠️ 直播记录文件中 {} 条记录无法读取，已忽略: {}", skipped, file_->path());
  }
  for (auto& [id, list] : loaded) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Broadcast& a, const Broadcast& b) { return a.start < b.start; });
    // Only the latest can still be under way: one began after any other.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      if (!list[i].end) list[i].end = list[i].lastSeen.value_or(list[i + 1].start);
      list[i].lastSeen.reset();
    }
  }
  std::lock_guard lock(mutex_);
  broadcasts_ = std::move(loaded);
}

void BroadcastHistory::noteLive(const std::string& streamerId, Time at) {
  {
    std::lock_guard lock(mutex_);
    auto& list = broadcasts_[streamerId];
    if (!list.empty() && !list.back().end && openAfterGap(list.back(), at)) {
      // Not seen for longer than a restart takes: that one ended when last seen.
      list.back().end = *list.back().lastSeen;
      list.back().lastSeen.reset();
    }
    if (!list.empty() && !list.back().end) {
      Broadcast& open = list.back();
      Time before = open.lastSeen.value_or(open.start);
      if (at <= before) return;
      open.lastSeen = at;
      // Only a sighting in a new step is worth a write.
      if ((at - open.start) / kSightingStep == (before - open.start) / kSightingStep) return;
    } else {
      list.push_back({at, std::nullopt, false, at});
    }
  }
  persist();
}

void BroadcastHistory::noteOffline(const std::string& streamerId, Time at) {
  {
    std::lock_guard lock(mutex_);
    auto it = broadcasts_.find(streamerId);
    if (it == broadcasts_.end() || it->second.empty() || it->second.back().end) return;
    Broadcast& open = it->second.back();
    // Checked without a break, it ended about now; after one (detection stopped, the
    // program away), when it was last seen live.
    open.end = openAfterGap(open, at) ? *open.lastSeen : std::max(at, open.start);
    open.lastSeen.reset();
  }
  persist();
}

void BroadcastHistory::noteSeen(const std::string& streamerId, Time at) {
  {
    std::lock_guard lock(mutex_);
    auto it = broadcasts_.find(streamerId);
    if (it == broadcasts_.end() || it->second.empty() || it->second.back().end) return;
    Broadcast& open = it->second.back();
    Time before = open.lastSeen.value_or(open.start);
    if (at <= before) return;
    open.lastSeen = at;
  }
  persist();
}

void BroadcastHistory::noteRecorded(const std::string& streamerId) {
  {
    std::lock_guard lock(mutex_);
    auto it = broadcasts_.find(streamerId);
    if (it == broadcasts_.end() || it->second.empty() || it->second.back().recorded) return;
    it->second.back().recorded = true;
  }
  persist();
}

void BroadcastHistory::forget(const std::string& streamerId) {
  {
    std::lock_guard lock(mutex_);
    if (broadcasts_.erase(streamerId) == 0) return;
  }
  persist();
}

std::vector<Broadcast> BroadcastHistory::broadcasts(const std::string& streamerId) const {
  std::lock_guard lock(mutex_);
  auto it = broadcasts_.find(streamerId);
  if (it == broadcasts_.end()) return {};
  return it->second;
}

std::vector<StreamerBroadcast> BroadcastHistory::since(Time from) const {
  std::vector<StreamerBroadcast> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, list] : broadcasts_) {
      for (const Broadcast& b : list) {
        // Overlap is what counts: one that began before `from` but ended at or after it is
        // included.
        if (!b.end || *b.end >= from) out.push_back({id, b});
      }
    }
  }
  // The map yields streamers in id order, so their broadcasts have to be merged by start.
  std::stable_sort(out.begin(), out.end(), [](const StreamerBroadcast& a, const StreamerBroadcast& b) {
    return a.broadcast.start < b.broadcast.start;
  });
  return out;
}

void BroadcastHistory::persist() {
  if (file_->path().empty()) return;
  std::unique_lock lock(mutex_);
  // The caller returns before its change is on disk; the thread already saving sees the flag once
  // its write ends and goes round again.
  if (saving_) {
    saveAgain_ = true;
    return;
  }
  saving_ = true;
  do {
    // Cleared under the same lock that covers the copy, so a change made after the copy sets it
    // again and is not missed.
    saveAgain_ = false;
    try {
      dropOld(broadcasts_, std::chrono::system_clock::now() - kKeptFor);
      ByStreamer snapshot = broadcasts_;
      lock.unlock();
      write(snapshot);
    } catch (const std::exception& e) {
      // Out of memory at worst: the history keeps working without the file.
      OLOG("⚠️ 保存直播记录失败: {}, err: {}", file_->path(), e.what());
    }
    // An exception before the unlock arrives here with the lock still held, and locking it twice
    // would throw.
    if (!lock.owns_lock()) lock.lock();
  } while (saveAgain_);
  saving_ = false;
}

void BroadcastHistory::write(const ByStreamer& snapshot) const {
  // The pointers refer into the snapshot, which must stay unchanged until the entries are built.
  std::vector<std::tuple<Time, const std::string*, const Broadcast*>> order;
  for (const auto& [id, list] : snapshot) {
    for (const Broadcast& b : list) order.emplace_back(b.start, &id, &b);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  Json entries = Json::array();
  for (const auto& [start, id, b] : order) entries.push_back(toJson(*id, *b));
  file_->writeMember("broadcasts", std::move(entries));
}

}  // namespace ombrix::history
