/*
 * Plans deletions without carrying them out. Protected recordings are filtered out and the rest
 * sorted by age; the age rule then picks from that order, and the space rule picks from what
 * remains. Both rules add to one running estimate of free space per volume, so bytes freed by age
 * count before space asks for more. The preview reuses the plan and extends it from the same
 * order.
 */
#include "core/recordings/retention.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ombrix::recordings {

namespace {

constexpr double kGiB = 1073741824.0;
constexpr std::int64_t kMostKeptByDefault = 50LL * 1073741824LL;

// The unprotected recordings, oldest first (ties by id, so that the order is the same
// at every run).
std::vector<const RetentionItem*> candidates(const std::vector<RetentionItem>& items, const RetentionRules& rules) {
  // The pointers lead into `items`, which must outlive the result and stay unchanged.
  std::vector<const RetentionItem*> out;
  for (const RetentionItem& item : items) {
    if (protectionOf(item, rules) == Protection::kNone) out.push_back(&item);
  }
  std::sort(out.begin(), out.end(), [](const RetentionItem* a, const RetentionItem* b) {
    return a->start != b->start ? a->start < b->start : a->id < b->id;
  });
  return out;
}

}  // namespace

RetentionRules RetentionRules::of(const config::StorageSettings& settings) {
  return {settings.keepFreeGb, settings.keepDays, settings.keepAll};
}

std::int64_t RetentionRules::keepFreeBytes(std::optional<std::int64_t> totalBytes) const {
  // A configured figure applies even when the volume's size is unknown.
  if (keepFreeGb) return std::llround(*keepFreeGb * kGiB);
  if (!totalBytes) return 0;
  // A 100 GiB volume keeps 20 GiB; a 1000 GiB one keeps 50, not 200.
  return std::min(*totalBytes / 5, kMostKeptByDefault);
}

// The first match wins, so a kept recording that is still being written reports kWriting.
Protection protectionOf(const RetentionItem& item, const RetentionRules& rules) {
  if (item.writing) return Protection::kWriting;
  if (item.rewriting) return Protection::kRewriting;
  if (item.kept) return Protection::kKept;
  for (const std::string& streamer : rules.keepAll) {
    // Without the check for an empty id, an empty entry in keepAll would match every recording
    // that has no streamer.
    if ((!item.streamerId.empty() && streamer == item.streamerId) || streamer == item.name) {
      return Protection::kStreamerKept;
    }
  }
  return Protection::kNone;
}

std::vector<RetentionStep> planRetention(const std::vector<RetentionItem>& items,
                                         const std::vector<VolumeSpace>& volumes, const RetentionRules& rules,
                                         RetentionTime now) {
  std::vector<RetentionStep> steps;
  if (!rules.on()) return steps;
  const std::vector<const RetentionItem*> order = candidates(items, rules);
  // Free space as it will be once the steps so far are taken.
  std::map<std::string, std::int64_t> free;
  std::map<std::string, std::int64_t> keep;
  for (const VolumeSpace& v : volumes) {
    free[v.volume] = v.freeBytes;
    // A recording about to start can raise the target, never lower it.
    keep[v.volume] = std::max(rules.keepFreeBytes(v.totalBytes), v.needed);
  }
  std::set<std::string> taken;
  auto take = [&](const RetentionItem& item, RetentionReason reason) {
    steps.push_back({item.id, reason, item.bytes});
    taken.insert(item.id);
    if (auto it = free.find(item.volume); it != free.end()) it->second += static_cast<std::int64_t>(item.bytes);
  };
  if (rules.keepDays > 0) {
    const RetentionTime limit = now - std::chrono::hours(24) * rules.keepDays;
    for (const RetentionItem* item : order) {
      // A recording that starts exactly at the limit stays.
      if (item->start < limit) take(*item, RetentionReason::kAge);
    }
  }
  if (rules.keepsFree()) {
    for (const RetentionItem* item : order) {
      if (taken.count(item->id) != 0) continue;
      auto it = free.find(item->volume);
      // Checked again before each recording: with 16 GiB free and 20 to keep, taking one of 5
      // gives 21, and the volume's later ones stay.
      if (it != free.end() && it->second < keep[item->volume]) take(*item, RetentionReason::kSpace);
    }
  }
  return steps;
}

std::vector<RetentionStep> nextDeletions(const std::vector<RetentionItem>& items,
                                         const std::vector<VolumeSpace>& volumes, const RetentionRules& rules,
                                         RetentionTime now, std::size_t count) {
  std::vector<RetentionStep> steps = planRetention(items, volumes, rules, now);
  // The plan is empty here too, but the loop below would still fill the list with candidates.
  if (!rules.on()) return steps;
  std::set<std::string> planned;
  for (const RetentionStep& s : steps) planned.insert(s.id);
  for (const RetentionItem* item : candidates(items, rules)) {
    if (steps.size() >= count) break;
    if (planned.count(item->id) == 0) steps.push_back({item->id, RetentionReason::kNext, item->bytes});
  }
  // The plan alone can be longer than `count`; cutting the end keeps the deletions that come
  // first.
  if (steps.size() > count) steps.resize(count);
  return steps;
}

}  // namespace ombrix::recordings
