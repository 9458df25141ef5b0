#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/storage/records.h"

namespace ombrix {

// The user's word on one broadcast, beside each streamer's strategy: record a manual
// streamer now (立即录制), or stop an automatic streamer's recording for this broadcast
// only (停止本次录制). Both last until the streamer is next seen offline, and neither is
// saved. Every method may be called from any thread.
class RecordingOverrides {
 public:
  // A manual streamer is watched (and so recorded while live) until it is seen offline.
  void recordNow(const std::string& id);
  // An automatic streamer stays watched but is not recorded until it is seen offline.
  void skipBroadcast(const std::string& id);
  // The streamer goes back to what its strategy says.
  void clear(const std::string& id);
  void clearAll();
  // Seen offline: the broadcast the word was about is over.
  void noteStatus(const std::string& id, const std::string& status);

  // The list as the detector is to see it: the strategy each streamer has for now.
  [[nodiscard]] std::vector<Streamer> apply(std::vector<Streamer> list) const;
  // Whether a live streamer may be recorded now.
  [[nodiscard]] bool mayRecord(const std::string& id) const;
  [[nodiscard]] std::vector<std::string> recordingNow() const;
  [[nodiscard]] std::vector<std::string> skipped() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> now_;      // guarded by mutex_
  std::set<std::string> skipped_;  // guarded by mutex_
};

}  // namespace ombrix
