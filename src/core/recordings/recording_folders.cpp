#include "core/recordings/recording_folders.h"

#include <algorithm>
#include <filesystem>

#include "core/log/logger.h"
#include "platform/utf8_path.h"

namespace ombrix::recordings {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string normalFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::error_code ec;
  fs::path path = fs::absolute(platform::utf8Path(folder), ec);
  if (ec) path = platform::utf8Path(folder);
  path = path.lexically_normal();
  // "/srv/video/" normalises to "/srv/video/": the empty last part goes, a root stays.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return platform::utf8String(path);
}

namespace {

bool isFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(platform::utf8Path(folder), ec);
}

// The same folder under two spellings (a link, or letter case where names ignore it).
bool sameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(platform::utf8Path(a), platform::utf8Path(b), ec) && !ec;
}

// The folders of the member as stored, each once, as normalFolder spells them.
std::vector<std::string> storedFolders(const RecordingsFile& file) {
  std::vector<std::string> out;
  if (std::optional<Json> list = file.readMember("folders"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (!item.is_string()) continue;
      std::string folder = normalFolder(item.get<std::string>());
      if (!folder.empty() && std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
    }
  }
  return out;
}

}  // namespace

RecordingFolders::RecordingFolders(std::shared_ptr<RecordingsFile> file) : file_(std::move(file)) {}

void RecordingFolders::load() {
  std::vector<std::string> loaded = storedFolders(*file_);
  std::lock_guard lock(mutex_);
  folders_ = std::move(loaded);
}

std::vector<std::string> RecordingFolders::remembered() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

bool RecordingFolders::isKnown(const std::string& folder) const {
  const std::string normal = normalFolder(folder);
  for (const std::string& known : remembered()) {
    if (sameFolder(known, normal)) return true;
  }
  return false;
}

void RecordingFolders::remember(const std::string& folder) {
  const std::string normal = normalFolder(folder);
  if (normal.empty()) return;
  {
    // Asked at every look at the folders: the usual answer without the disk.
    std::lock_guard lock(mutex_);
    if (std::find(folders_.begin(), folders_.end(), normal) != folders_.end()) return;
  }
  if (isKnown(normal)) return;
  std::lock_guard order(saving_);
  // What the file holds stays, also when it was not read yet.
  std::vector<std::string> stored = storedFolders(*file_);
  Json list = Json::array();
  {
    std::lock_guard lock(mutex_);
    // Another thread may have remembered it since the look above.
    if (std::find(folders_.begin(), folders_.end(), normal) != folders_.end()) return;
    for (std::string& f : stored) {
      if (std::find(folders_.begin(), folders_.end(), f) == folders_.end()) folders_.push_back(std::move(f));
    }
    folders_.push_back(normal);
    for (const std::string& f : folders_) list.push_back(f);
  }
  file_->writeMember("folders", std::move(list));
  OLOG("📂 已记住录制文件夹: {}", normal);
}

std::vector<std::string> RecordingFolders::present(const std::string& current) const {
  std::vector<std::string> candidates;
  if (std::string normal = normalFolder(current); !normal.empty()) candidates.push_back(std::move(normal));
  for (std::string& f : remembered()) candidates.push_back(std::move(f));
  std::vector<std::string> out;
  for (std::string& candidate : candidates) {
    if (!isFolder(candidate)) continue;
    bool seen = false;
    for (const std::string& taken : out) seen = seen || sameFolder(taken, candidate);
    if (!seen) out.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace ombrix::recordings
