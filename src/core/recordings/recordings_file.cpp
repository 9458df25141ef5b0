/*
 * Each call works from the file as it is at that moment, with no cached copy: a read parses the
 * whole text and moves one member out, while a write reads it again under the lock, swaps in the
 * new value and replaces the file atomically. Reads take no lock and rely on that replacement to
 * see whole text.
 */
#include "core/recordings/recordings_file.h"

#include <filesystem>

#include "core/log/logger.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix::recordings {

using Json = nlohmann::ordered_json;

std::optional<Json> RecordingsFile::readMember(const std::string& member, bool* damaged) const {
  if (damaged != nullptr) *damaged = false;
  if (path_.empty()) return std::nullopt;
  auto text = platform::readFile(path_);
  if (!text) return std::nullopt;
  // With exceptions off, broken text parses to a discarded value, so the object test below catches
  // it along with a valid array or number.
  Json doc = Json::parse(text.value(), nullptr, false);
  if (!doc.is_object()) {
    if (damaged != nullptr) *damaged = true;
    return std::nullopt;
  }
  auto it = doc.find(member);
  if (it == doc.end()) return std::nullopt;
  return std::move(*it);
}

void RecordingsFile::writeMember(const std::string& member, Json value) {
  if (path_.empty()) return;
  std::lock_guard lock(writing_);
  // Keep the other members, and keep a damaged file aside rather than writing over what
  // may still be repaired by hand.
  Json doc = Json::object();
  auto current = platform::readFile(path_);
  // Only a file known to be missing may start from an empty object; after another read failure,
  // writing would drop the other members.
  if (!current && platform::fileState(path_) != platform::FileState::kMissing) {
    OLOG("⚠️ 直播记录文件无法读取，暂不保存: {}, err: {}", path_, current.error().message());
    return;
  }
  if (current) {
    Json old = Json::parse(current.value(), nullptr, false);
    if (old.is_object()) {
      doc = std::move(old);
    } else {
      std::string aside = path_ + ".damaged";
      std::error_code ec;
      std::filesystem::rename(platform::utf8Path(path_), platform::utf8Path(aside), ec);
      if (ec) {
        OLOG("⚠️ 直播记录文件无法读取，也无法另存，暂不保存: {}, err: {}", path_, ec.message());
        return;
      }
      OLOG("⚠️ 直播记录文件无法读取，已另存为: {}", aside);
    }
  }
  doc[member] = std::move(value);
  // Invalid UTF-8 in a string is replaced; the default handler would throw.
  std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string folder = platform::utf8String(platform::utf8Path(path_).parent_path());
  Status err = folder.empty() ? std::nullopt : platform::createDirectories(folder, 0755);
  if (!err) err = platform::writeFileAtomically(path_, text + "\n", 0644);
  // The owners keep working without the file; only a restart forgets.
  if (err) OLOG("⚠️ 保存直播记录失败: {}, err: {}", path_, err->message());
}

}  // namespace ombrix::recordings
