#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix::recordings {

// The data folder's recordings file, shared by the broadcasts the detector saw, the
// index of recorded files and the save folders recordings were written into, each
// owning one member of the same object:
//   {"broadcasts": [...], "recordings": [...], "folders": [...]}
// Every write replaces one member and keeps the others, read and written whole under one
// lock, so that two owners never write over each other's last change. A damaged file is
// set aside (".damaged") at the first write, never written over. Without a path it lives
// in memory only: reads give nothing and writes do nothing.
class RecordingsFile {
 public:
  RecordingsFile() = default;
  explicit RecordingsFile(std::string path) : path_(std::move(path)) {}
  RecordingsFile(const RecordingsFile&) = delete;
  RecordingsFile& operator=(const RecordingsFile&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

  // The member as stored: nullopt when the file or the member is missing, or the file
  // cannot be read as an object (`damaged` then says so).
  [[nodiscard]] std::optional<nlohmann::ordered_json> readMember(const std::string& member,
                                                                 bool* damaged = nullptr) const;

  // Replaces `member`, keeping the file's other members. Failures go to the log: the
  // owners keep working from memory.
  void writeMember(const std::string& member, nlohmann::ordered_json value);

 private:
  const std::string path_;
  std::mutex writing_;  // one read-modify-write at a time
};

}  // namespace ombrix::recordings
