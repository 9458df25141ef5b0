#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/recordings/recordings_file.h"

namespace ombrix::history {

using Time = std::chrono::system_clock::time_point;

// One broadcast as the detector saw it: from the check that found the streamer live to
// the one that found it offline.
struct Broadcast {
  Time start;
  std::optional<Time> end;  // none while it lasts
  bool recorded = false;
  // The last time it was seen live, kept only while it lasts: what a broadcast left open
  // by a program that died is closed at.
  std::optional<Time> lastSeen;

  bool operator==(const Broadcast&) const = default;
};

struct StreamerBroadcast {
  std::string streamerId;
  Broadcast broadcast;
};

// The broadcasts the detector saw, per streamer: what the recordings timeline draws and
// what the check planner learns habits from. Kept as the member "broadcasts" of the
// recordings file,
//   {"broadcasts": [{"streamerId", "start", "end", "recorded"}, ...], <other members>}
// with RFC 3339 times; the file's other members are left as they are (RecordingsFile).
// Every change is written at once, whole, through a temporary file and a rename;
// broadcasts that ended more than 60 days ago are dropped then. Without a file it lives
// in memory only. Any thread; file I/O runs outside the lock.
class BroadcastHistory {
 public:
  static constexpr std::chrono::hours kKeptFor{24 * 60};
  // A streamer seen live again within this of its last sighting is in the same
  // broadcast (a restart, a Stop and Start); after a longer break, in a new one.
  static constexpr std::chrono::minutes kSameBroadcastGap{30};

  BroadcastHistory() : BroadcastHistory(std::string()) {}  // in memory only
  explicit BroadcastHistory(std::string file);
  // Shares the file with its other owners.
  explicit BroadcastHistory(std::shared_ptr<recordings::RecordingsFile> file);

  // Reads the file. A missing file gives no broadcasts; a damaged one gives none too,
  // with one line in the log (it is set aside at the next save, never lost). A broadcast
  // left open stays open with its last sighting: seen live again within
  // kSameBroadcastGap it goes on, else it ended at that sighting.
  void load();

  // The streamer was found live at `at`: a new broadcast, unless one is under way and
  // was seen within kSameBroadcastGap (one seen longer ago ended at its last sighting).
  void noteLive(const std::string& streamerId, Time at);
  // The streamer was found offline at `at`: the broadcast under way ends, at `at`, or at
  // its last sighting when that was more than kSameBroadcastGap before.
  void noteOffline(const std::string& streamerId, Time at);
  // The broadcast under way was live at `at` (its recording ran until then); nothing when
  // none is under way. Unlike noteLive it never begins one.
  void noteSeen(const std::string& streamerId, Time at);
  // The broadcast under way (else the latest one) is being recorded.
  void noteRecorded(const std::string& streamerId);
  // The streamer left the list.
  void forget(const std::string& streamerId);

  // Oldest first.
  [[nodiscard]] std::vector<Broadcast> broadcasts(const std::string& streamerId) const;
  // Every broadcast under way at `from` or later, by start.
  [[nodiscard]] std::vector<StreamerBroadcast> since(Time from) const;

  [[nodiscard]] const std::string& file() const { return file_->path(); }

 private:
  // Writes the current state (called after a change, without the lock). A save asked for
  // while another runs is left to that one, which then writes again: writes never
  // overtake one another and none writes a stale state.
  void persist();
  void write(const std::map<std::string, std::vector<Broadcast>>& snapshot) const;

  const std::shared_ptr<recordings::RecordingsFile> file_;
  mutable std::mutex mutex_;  // guards what follows
  std::map<std::string, std::vector<Broadcast>> broadcasts_;  // by streamer, oldest first
  bool saving_ = false;
  bool saveAgain_ = false;
};

}  // namespace ombrix::history
