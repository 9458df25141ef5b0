#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"

namespace ombrix::recordings {

// The rules that decide which recordings are deleted to keep the disk from filling,
// as a pure function of the list, the free space and the time: what the runner acts
// on, the recordings tab shows and the month-long simulation replays.

using RetentionTime = std::chrono::system_clock::time_point;

// A recording as the rules see it.
struct RetentionItem {
  std::string id;
  std::string streamerId;  // empty when no streamer of the list owns it
  std::string name;        // the streamer's name in the list, else its folder's
  std::string volume;      // the volume it lies on (see VolumeSpace)
  RetentionTime start;
  std::uintmax_t bytes = 0;
  bool kept = false;       // marked 保留
  bool writing = false;    // a recording writes it now
  bool rewriting = false;  // queued for or under its rewrite into MP4/FLV
};

// A volume's free space now, and its size (for the default of keep_free_gb).
struct VolumeSpace {
  std::string volume;
  std::int64_t freeBytes = 0;
  std::optional<std::int64_t> totalBytes;
  // What a recording about to start there needs free, when that is more than the rules
  // keep (and free space deletes anything at all).
  std::int64_t needed = 0;
};

struct RetentionRules {
  std::optional<double> keepFreeGb;  // nullopt: 20 % of the volume, at most 50 GiB; 0: off
  std::int64_t keepDays = 0;         // 0: off
  std::vector<std::string> keepAll;  // streamers by id or name

  [[nodiscard]] static RetentionRules of(const config::StorageSettings& settings);
  // Whether free space deletes anything.
  [[nodiscard]] bool keepsFree() const { return !keepFreeGb || *keepFreeGb > 0; }
  // Whether any rule deletes anything.
  [[nodiscard]] bool on() const { return keepsFree() || keepDays > 0; }
  // The bytes kept free on a volume of `totalBytes` (unknown: only a configured figure).
  [[nodiscard]] std::int64_t keepFreeBytes(std::optional<std::int64_t> totalBytes) const;
};

// Why a recording is never deleted.
enum class Protection { kNone, kKept, kWriting, kRewriting, kStreamerKept };
[[nodiscard]] Protection protectionOf(const RetentionItem& item, const RetentionRules& rules);

enum class RetentionReason {
  kAge,    // older than keep_days
  kSpace,  // its volume has less free than it keeps
  kNext,   // not due now: the next to go when space runs short or it grows old
};

struct RetentionStep {
  std::string id;
  RetentionReason reason = RetentionReason::kSpace;
  std::uintmax_t bytes = 0;
};

// The recordings to delete now, in the order to delete them: every unprotected one
// older than keep_days, then on each volume with less free space than it keeps (or
// needs) the oldest unprotected ones until it would have enough. Oldest first means the
// earliest start; a volume whose free space is not in `volumes` is left alone by the
// space rule.
[[nodiscard]] std::vector<RetentionStep> planRetention(const std::vector<RetentionItem>& items,
                                                       const std::vector<VolumeSpace>& volumes,
                                                       const RetentionRules& rules, RetentionTime now);

// What would go next: the plan, then the unprotected recordings that follow in the
// same order (kNext), at most `count` in all. Empty while no rule deletes anything.
[[nodiscard]] std::vector<RetentionStep> nextDeletions(const std::vector<RetentionItem>& items,
                                                       const std::vector<VolumeSpace>& volumes,
                                                       const RetentionRules& rules, RetentionTime now,
                                                       std::size_t count);

}  // namespace ombrix::recordings
