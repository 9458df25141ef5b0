/*
 * Keeps two sets of ids under one mutex. An id is in at most one of them, because recordNow() and
 * skipBroadcast() each erase it from the other set under the same lock. Reading is split: apply()
 * turns now_ into a strategy, while mayRecord() looks at skipped_ alone.
 */
#include "core/app/recording_overrides.h"

namespace ombrix {

void RecordingOverrides::recordNow(const std::string& id) {
  std::lock_guard lock(mutex_);
  skipped_.erase(id);
  now_.insert(id);
}

void RecordingOverrides::skipBroadcast(const std::string& id) {
  std::lock_guard lock(mutex_);
  now_.erase(id);
  skipped_.insert(id);
}

void RecordingOverrides::clear(const std::string& id) {
  std::lock_guard lock(mutex_);
  now_.erase(id);
  skipped_.erase(id);
}

void RecordingOverrides::clearAll() {
  std::lock_guard lock(mutex_);
  now_.clear();
  skipped_.clear();
}

void RecordingOverrides::noteStatus(const std::string& id, const std::string& status) {
  // No lock is taken here: clear() locks mutex_ itself, and a std::mutex must not be locked twice
  // by one thread.
  if (status == "offline") clear(id);
}

std::vector<Streamer> RecordingOverrides::apply(std::vector<Streamer> list) const {
  std::lock_guard lock(mutex_);
  for (Streamer& s : list) {
    if (now_.count(s.ID)) s.RecordStrategy = "auto";
  }
  return list;
}

bool RecordingOverrides::mayRecord(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return skipped_.count(id) == 0;
}

std::vector<std::string> RecordingOverrides::recordingNow() const {
  std::lock_guard lock(mutex_);
  return {now_.begin(), now_.end()};
}

std::vector<std::string> RecordingOverrides::skipped() const {
  std::lock_guard lock(mutex_);
  return {skipped_.begin(), skipped_.end()};
}

}  // namespace ombrix
