/*
 * Lists, measures and deletes the media files in the save folders. Every listing goes through
 * scan(), which has lookAtFolders() read the disk and join the files found with their index
 * entries, stars, streamers and running recordings. The disk decides what is listed; the index
 * only adds lengths, owners and starts. measure() fills the index in memory, and its callers write
 * it with save(). mutex_ guards the index, scanMutex_ the last look, and saving_ keeps index
 * writes in order; save() takes saving_ and then mutex_, so it must be called with neither held.
 */
#include "core/recordings/recording_library.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>

#include "core/log/logger.h"
#include "core/media/media_duration.h"
#include "core/media/remux.h"
#include "core/recordings/recording_names.h"
#include "core/recordings/slice_starts.h"
#include "core/utils/time_format.h"
#include "platform/disk_space.h"
#include "platform/utf8_path.h"

namespace ombrix::recordings {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Index entries are written after this many new measurements, and at the end: a rebuild
// of thousands of files does not rewrite the whole file each time.
constexpr int kMeasuredPerSave = 50;
// How long a look at the folders is reused by a call that may take it (the timeline
// asked for with the list).
constexpr auto kScanReuse = std::chrono::seconds(2);

// Compared as spelled, dot included: ".MP4" is not taken.
bool isMediaExtension(const std::string& ext) { return ext == ".ts" || ext == ".mp4" || ext == ".flv"; }

std::string localDay(Time t) { return utils::formatLocalTime(t, "%Y-%m-%d"); }

// A path as the save folders spell theirs (see normalFolder), so that the recorder's
// names and the look at the folders compare.
fs::path normalPath(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(platform::utf8Path(path), ec);
  if (ec) full = platform::utf8Path(path);
  return full.lexically_normal();
}

// What running recordings write: single files by path, slices by folder and pattern.
struct Writing {
  std::set<fs::path> files;
  std::vector<std::pair<fs::path, RE2*>> patterns;  // folder, file-name pattern
  // RE2 can be neither copied nor moved, and `patterns` points at these objects, so each one lives
  // on the heap and keeps its address while the vector grows.
  std::vector<std::unique_ptr<RE2>> owned;

  explicit Writing(const OutputsBeingWritten* outputs) {
    if (outputs == nullptr) return;
    for (const std::string& held : outputs->paths()) {
      fs::path p = normalPath(held);
      std::string name = platform::utf8String(p.filename());
      auto at = name.find("_%03d.");
      if (at == std::string::npos) {
        files.insert(p);
        continue;
      }
      // Only the number may vary, the rest is matched literally: "a_%03d.ts" gives "a_", three or
      // more digits, ".ts". Adding 5 skips "_%03d" and keeps the dot. More than three digits are
      // allowed because %03d is a least width: slice 1000 is written "_1000".
      owned.push_back(std::make_unique<RE2>(RE2::QuoteMeta(name.substr(0, at)) + R"(_(\d{3,}))" +
                                            RE2::QuoteMeta(name.substr(at + 5))));
      patterns.emplace_back(p.parent_path(), owned.back().get());
    }
  }
};

Time toSystemTime(fs::file_time_type t) {
  return std::chrono::time_point_cast<Time::duration>(std::chrono::file_clock::to_sys(t));
}

}  // namespace

std::string recordingId(const std::string& folder, const std::string& relativePath) {
  // FNV-1a: stable across runs and machines, and the same for the same place. A NUL,
  // which no path holds, between the two parts.
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  for (unsigned char c : folder) add(c);
  add(0);
  for (unsigned char c : relativePath) add(c);
  // Sixteen hex digits and the closing NUL; the zero padding gives small hashes the same length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// folders_ and kept_ are built from the member file_, as the parameter has been moved from by
// then, so file_ has to be declared before both. The three share one recordings file and write
// different members of it.
RecordingLibrary::RecordingLibrary(std::shared_ptr<RecordingsFile> file,
                                   std::shared_ptr<const OutputsBeingWritten> writing,
                                   std::shared_ptr<RewriteClaims> rewrites)
    : file_(std::move(file)), writing_(std::move(writing)), rewrites_(std::move(rewrites)), folders_(file_), kept_(file_) {}

void RecordingLibrary::load() {
  folders_.load();
  kept_.load();
  bool damaged = false;
  std::optional<Json> list = file_->readMember("recordings", &damaged);
  std::map<Place, Entry> loaded;
  if (list && list->is_array()) {
    for (const Json& item : *list) {
      if (!item.is_object() || !item.contains("file") || !item["file"].is_string()) continue;
      Entry e;
      if (auto it = item.find("streamerId"); it != item.end() && it->is_string()) e.streamerId = it->get<std::string>();
      if (auto it = item.find("start"); it != item.end() && it->is_string()) e.start = utils::parseRfc3339(it->get<std::string>());
      auto duration = item.find("duration");
      auto bytes = item.find("bytes");
      // An entry without a usable length or size is dropped, and its file is measured again like a
      // new one.
      if (duration == item.end() || !duration->is_number() || bytes == item.end() || !bytes->is_number_unsigned()) continue;
      e.duration = duration->get<double>();
      e.bytes = bytes->get<std::uintmax_t>();
      std::string folder;
      // An entry that names no folder gets an empty one as its key; entryOf() and measureUnknown()
      // look for such entries under that key.
      if (auto it = item.find("folder"); it != item.end() && it->is_string()) folder = normalFolder(it->get<std::string>());
      loaded[{std::move(folder), item["file"].get<std::string>()}] = std::move(e);
    }
  } else if (damaged || list) {
    // Reached when the file is damaged or the member is not an array. A member that is simply
    // missing says nothing, and the index starts empty in either case.
    OLOG("⚠️ 录制文件索引无法读取，将从录制文件夹重建: {}", file_->path());
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(loaded);
}

void RecordingLibrary::rememberFolder(const std::string& saveRoot) { folders_.remember(saveRoot); }

std::vector<std::string> RecordingLibrary::folders(const std::string& saveRoot) const {
  return folders_.present(saveRoot);
}

std::vector<RecordingFile> RecordingLibrary::scan(const std::string& saveRoot,
                                                  const std::vector<StreamerFolder>& streamers, bool reuse) {
  // Asked on each call, reuse or not: when a drive is plugged in or removed, the roots differ and
  // the stored look no longer fits.
  const std::vector<std::string> roots = folders_.present(saveRoot);
  if (reuse) {
    std::lock_guard lock(scanMutex_);
    // The streamers are compared too, because the names and owners in the stored files were worked
    // out from them.
    if (lastScan_ && lastScan_->roots == roots && lastScan_->streamers == streamers &&
        std::chrono::steady_clock::now() - lastScan_->at < kScanReuse) {
      return lastScan_->files;
    }
  }
  std::vector<RecordingFile> files = lookAtFolders(roots, streamers);
  // Recordings in the save path, made before folders were remembered or by hand: they
  // stay listed when the save path changes.
  const std::string current = normalFolder(saveRoot);
  if (std::any_of(files.begin(), files.end(), [&](const RecordingFile& r) { return r.folder == current; })) {
    folders_.remember(current);
  }
  // The lock is not held while the disk is read, so two callers may look at the same time; the one
  // that finishes last leaves its result here.
  std::lock_guard lock(scanMutex_);
  lastScan_ = LastScan{roots, streamers, std::chrono::steady_clock::now(), files};
  return files;
}

// Works in passes: gather the files, find the newest slice of each running recording, build the
// records, then work out the starts. The starts come last because they are derived from the clues
// of the whole listing, not from one file alone.
std::vector<RecordingFile> RecordingLibrary::lookAtFolders(const std::vector<std::string>& roots,
                                                           const std::vector<StreamerFolder>& streamers) const {
  std::vector<RecordingFile> out;
  const Writing writing(writing_.get());
  std::map<std::string, const StreamerFolder*> byFolder;
  std::map<std::string, const StreamerFolder*> byId;
  for (const auto& s : streamers) {
    // emplace keeps the first: when two streamers share a folder, its files go to the one earlier
    // in the list.
    byFolder.emplace(s.folder, &s);
    byId.emplace(s.id, &s);
  }

  struct Found {
    // Points into `roots`, which outlives this list.
    const std::string* root;
    fs::path path;
    std::string folder;
    std::uintmax_t bytes;
    Time modified;
  };
  std::vector<Found> found;
  // A save folder inside another one (a streamer's folder chosen as the save path) shows
  // its files once, under the first folder that has them.
  std::set<fs::path> seen;
  auto take = [&](const std::string& root, const fs::directory_entry& entry, const std::string& folder) {
    std::error_code err;
    // Links are never followed: what the list names stays under its save folder.
    if (!entry.is_regular_file(err) || entry.is_symlink(err)) return;
    if (!isMediaExtension(platform::utf8String(entry.path().extension()))) return;
    auto size = entry.file_size(err);
    if (err) return;
    auto modified = entry.last_write_time(err);
    if (err) return;
    if (!seen.insert(entry.path().lexically_normal()).second) return;
    found.push_back({&root, entry.path(), folder, size, toSystemTime(modified)});
  };
  for (const std::string& root : roots) {
    std::error_code ec;
    // The error-code forms do not throw: a folder that cannot be read ends its own loop and the
    // other roots are still looked at.
    for (fs::directory_iterator it(platform::utf8Path(root), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code err;
      if (it->is_symlink(err)) continue;
      if (it->is_directory(err)) {
        const std::string folder = platform::utf8String(it->path().filename());
        // One level down and no further: a file is listed at root/file or root/folder/file, but
        // not deeper.
        for (fs::directory_iterator inner(it->path(), err), innerEnd; !err && inner != innerEnd; inner.increment(err)) {
          take(root, *inner, folder);
        }
      } else {
        take(root, *it, "");
      }
    }
  }

  // The slices a running recording writes: only its highest number is still open.
  std::map<std::pair<fs::path, RE2*>, int> newestSlice;
  for (const Found& f : found) {
    const fs::path folder = f.path.parent_path().lexically_normal();
    const std::string name = platform::utf8String(f.path.filename());
    for (const auto& [patternFolder, pattern] : writing.patterns) {
      int number = 0;
      if (folder == patternFolder && RE2::FullMatch(name, *pattern, &number)) {
        // A new key starts at 0, and the highest number found stays. With _000 to _004 on the disk
        // the value becomes 4, so below _004 is marked as being written and the four before it
        // count as finished.
        int& newest = newestSlice[{patternFolder, pattern}];
        newest = std::max(newest, number);
      }
    }
  }

  LocalClock clock;
  std::vector<StartClues> clues;
  clues.reserve(found.size());
  // Held through the whole loop, because entryOf() returns pointers into entries_. isKept() takes
  // its own lock inside this one; that is no deadlock, since KeptRecordings does not call back
  // into the library.
  std::lock_guard lock(mutex_);
  out.reserve(found.size());
  for (const Found& f : found) {
    RecordingFile r;
    const std::string fileName = platform::utf8String(f.path.filename());
    r.folder = *f.root;
    r.file = f.folder.empty() ? fileName : f.folder + "/" + fileName;
    r.id = recordingId(r.folder, r.file);
    // Drops the dot. The extension is not empty here, as take() lets only the known ones through.
    r.format = platform::utf8String(f.path.extension()).substr(1);
    r.bytes = f.bytes;
    const fs::path normal = f.path.lexically_normal();
    r.writing = writing.files.count(normal) != 0;
    r.kept = kept_.isKept(r.folder, r.file);
    for (const auto& [key, newest] : newestSlice) {
      int number = 0;
      if (normal.parent_path() == key.first && RE2::FullMatch(fileName, *key.second, &number) && number == newest) {
        r.writing = true;
      }
    }
    const Entry* entry = entryOf(r);
    // The stored length counts only while the size agrees. A file that has grown or been replaced
    // shows no length until it is measured again, and one being written shows none at all.
    if (entry != nullptr && entry->bytes == r.bytes && !r.writing) r.duration = entry->duration;
    // The owner in the index goes before the one the folder suggests, and is taken even when the
    // size differs. A file thus keeps its streamer after that streamer's folder setting has
    // changed.
    if (entry != nullptr && !entry->streamerId.empty()) r.streamerId = entry->streamerId;
    if (r.streamerId.empty()) {
      if (auto owner = byFolder.find(f.folder); owner != byFolder.end()) r.streamerId = owner->second->id;
    }
    auto known = byId.find(r.streamerId);
    r.name = known != byId.end() ? known->second->name : (f.folder.empty() ? fileName : f.folder);
    const RecordingName named = readRecordingName(fileName, clock);
    r.slice = named.slice;
    // The place without the slice number, so that slices with the same recording name in the same
    // folder share one id. RecordingFilter::recording is compared with it.
    const std::string recordingPlace = f.folder.empty() ? named.recording : f.folder + "/" + named.recording;
    r.recording = recordingId(r.folder, recordingPlace);
    clues.push_back({r.recording, named.slice, named.stamp, r.duration,
                     entry != nullptr ? entry->start : std::nullopt, f.modified});
    out.push_back(std::move(r));
  }
  // starts[i] belongs to out[i], because clues and records were added in step. The sort has to
  // stay after this.
  const std::vector<Time> starts = recordingStarts(clues);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].start = starts[i];
  // Newest first. Equal starts are ordered by file and folder, so that the order does not depend
  // on how the disk returned the files and pages do not shift between calls.
  std::sort(out.begin(), out.end(), [](const RecordingFile& a, const RecordingFile& b) {
    if (a.start != b.start) return a.start > b.start;
    return a.file != b.file ? a.file > b.file : a.folder > b.folder;
  });
  return out;
}

// The caller holds mutex_ and uses the pointer only while it does: it points into entries_, where
// another thread may erase the entry. Null means the file has no entry.
const RecordingLibrary::Entry* RecordingLibrary::entryOf(const RecordingFile& file) const {
  if (auto own = entries_.find({file.folder, file.file}); own != entries_.end()) return &own->second;
  // An older index names no folder: its entry is this file's while the size agrees.
  if (auto older = entries_.find({std::string(), file.file}); older != entries_.end() && older->second.bytes == file.bytes) {
    return &older->second;
  }
  return nullptr;
}

RecordingPage RecordingLibrary::list(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                     std::size_t offset, std::size_t count, const RecordingFilter& filter) {
  RecordingPage page;
  std::vector<RecordingFile> all = scan(saveRoot, streamers);
  std::map<std::string, StreamerTotal> totals;  // by id, or by name for files of no streamer
  for (const RecordingFile& r : all) {
    // Files of no streamer are grouped by their shown name; the "-" keeps such a name apart from
    // an id with the same text. The totals are taken before the filter, so they cover the whole
    // library whatever the page shows.
    StreamerTotal& t = totals[r.streamerId.empty() ? "-" + r.name : r.streamerId];
    t.streamerId = r.streamerId;
    t.name = r.name;
    ++t.count;
    t.bytes += r.bytes;
  }
  for (auto& [key, total] : totals) page.streamers.push_back(std::move(total));
  for (RecordingFile& r : all) {
    // "-" as the filter asks for the files that belong to no streamer; an empty filter takes all.
    if (!filter.streamerId.empty() && r.streamerId != (filter.streamerId == "-" ? "" : filter.streamerId)) continue;
    if (!filter.day.empty() && localDay(r.start) != filter.day) continue;
    if (!filter.recording.empty() && r.recording != filter.recording) continue;
    // The count goes up for each match, also past the page, so total is the number of matches.
    // With offset 20 and count 10, matches 20 to 29 counted from 0 are returned.
    if (page.total++ >= offset && page.items.size() < count) page.items.push_back(std::move(r));
  }
  page.freeBytes = platform::queryDiskSpace(saveRoot).freeBytes;
  return page;
}

std::vector<RecordedSpan> RecordingLibrary::recordedSince(const std::string& saveRoot,
                                                          const std::vector<StreamerFolder>& streamers,
                                                          Time from) {
  std::vector<RecordedSpan> spans;
  const Time now = std::chrono::system_clock::now();
  // May take a look up to two seconds old, unlike the other callers of scan().
  for (const RecordingFile& r : scan(saveRoot, streamers, true)) {
    if (r.streamerId.empty()) continue;
    if (!r.writing && !r.duration) continue;  // its length is not known yet
    // A running recording reaches to now; a finished one to its start plus its length: 21:00:00
    // and 5400.5 seconds end at 22:30:00.5.
    Time end = r.writing ? now
                         : r.start + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(*r.duration));
    // Judged by the end alone: a span that began before `from` and ends at or after it is returned
    // with its full start, not cut.
    if (end < from) continue;
    spans.push_back({r.streamerId, r.start, end});
  }
  std::sort(spans.begin(), spans.end(), [](const RecordedSpan& a, const RecordedSpan& b) { return a.start < b.start; });
  return spans;
}

// An id is a hash and cannot be turned back into a path, so it is compared with the ids of a fresh
// look. An id that matches no listed file gives nothing.
std::optional<RecordingFile> RecordingLibrary::find(const std::string& saveRoot,
                                                    const std::vector<StreamerFolder>& streamers,
                                                    const std::string& id) {
  for (RecordingFile& r : scan(saveRoot, streamers)) {
    if (r.id == id) return std::move(r);
  }
  return std::nullopt;
}

namespace {

// A listed file's full path, looked at again just before it is handed out: a file turned
// into a link since the look at the folders is not followed.
std::optional<fs::path> servablePath(const RecordingFile& file) {
  const fs::path root = platform::utf8Path(file.folder);
  const fs::path path = root / platform::utf8Path(file.file);
  std::error_code ec;
  // symlink_status tells about the link itself; status would follow it and report the target as a
  // regular file.
  auto state = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(state)) return std::nullopt;
  // Only a folder between the save folder and the file is checked. The save folder itself may be a
  // link.
  if (path.parent_path() != root && fs::is_symlink(fs::symlink_status(path.parent_path(), ec))) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> RecordingLibrary::pathOf(const std::string& saveRoot, const std::string& id) {
  // No streamers are needed: the id depends on folder and file name alone.
  auto found = find(saveRoot, {}, id);
  if (!found) return std::nullopt;
  auto path = servablePath(*found);
  if (!path) return std::nullopt;
  return platform::utf8String(*path);
}

// Neither this nor removeListed() asks about the star, so a single deletion takes a starred file
// as well; removeRecordings() checks the star before it calls removeListed().
Status RecordingLibrary::remove(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                const std::string& id) {
  auto found = find(saveRoot, streamers, id);
  if (!found) return Error("录制文件不存在: " + id);
  return removeListed(*found);
}

Status RecordingLibrary::removeListed(const RecordingFile& found, const std::string& why) {
  // The state as the listing saw it, so the caller should pass a record from a recent look.
  if (found.writing) return Error("正在录制的文件不能删除: " + found.file);
  auto path = servablePath(found);
  if (!path) return Error("录制文件不存在: " + found.id);
  std::error_code ec;
  bool removed = false;
  auto erase = [&] { removed = fs::remove(*path, ec); };
  // The check and the removal in one step with the claims: no rewrite is queued for the
  // file in between, to rename its output over the name afterwards.
  if (rewrites_ && !rewrites_->unlessClaimed(platform::utf8String(*path), erase)) {
    return Error("该录制文件正在转换格式，请稍后再删除: " + found.file);
  }
  if (!rewrites_) erase();
  // fs::remove gives false without an error when the file is already gone, so both are checked,
  // and the message has its "err" part only when there is one.
  if (!removed || ec) {
    return Error("删除录制文件失败: " + found.file + (ec ? ", err: " + ec.message() : std::string()));
  }
  OLOG("🗑️ 已删除录制文件: {}{}", platform::utf8String(*path), why.empty() ? std::string() : "（" + why + "）");
  // A file made later under the same name is a new recording, not the starred one.
  kept_.set(found.folder, found.file, false);
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    // Only the entry under this folder goes. One from an older index, kept without a folder, is
    // dropped by the next measureUnknown().
    known = entries_.erase({found.folder, found.file}) != 0;
  }
  // Outside the block above, because save() locks mutex_ again. A file that was never measured has
  // no entry, and the index is not rewritten for it.
  if (known) save();
  return std::nullopt;
}

std::vector<RecordingFile> RecordingLibrary::all(const std::string& saveRoot,
                                                 const std::vector<StreamerFolder>& streamers) {
  return scan(saveRoot, streamers);
}

bool RecordingLibrary::isRewriting(const RecordingFile& file) const {
  if (!rewrites_) return false;
  const std::string path = platform::utf8String(platform::utf8Path(file.folder) / platform::utf8Path(file.file));
  // unlessClaimed() is given a step that does nothing, just for its answer. The answer may be out
  // of date at once, which is why removeListed() deletes inside the same call.
  return !rewrites_->unlessClaimed(path, [] {});
}

Status RecordingLibrary::setKept(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                 const std::string& id, bool kept) {
  auto found = find(saveRoot, streamers, id);
  if (!found) return Error("录制文件不存在: " + id);
  kept_.set(found->folder, found->file, kept);
  // The next look shows the star.
  std::lock_guard lock(scanMutex_);
  // find() above has just stored a look with the star as it was before, so the reset has to come
  // after it.
  lastScan_.reset();
  return std::nullopt;
}

// Changes the index in memory only; the caller saves. ffprobe runs before the lock is taken, so
// listings are not held up by a slow file.
void RecordingLibrary::measure(const RecordingFile& file, const std::string& ffprobePath,
                               const utils::CancelToken& cancel) {
  const std::string path = platform::utf8String(platform::utf8Path(file.folder) / platform::utf8Path(file.file));
  std::optional<double> duration = mediaDuration(ffprobePath, path, cancel, kRemuxNiceness);
  if (!duration) {
    // A cancelled probe gives no length either, and that is not worth a warning.
    if (!cancel.isCancelled()) OLOG("⚠️ 无法读取录制文件时长: {}", path);
    return;
  }
  std::lock_guard lock(mutex_);
  // The size is the one from the look, before the probe. If the file has changed since, the sizes
  // disagree at the next look and the length is not used.
  entries_[{file.folder, file.file}] = Entry{file.streamerId, file.start, *duration, file.bytes};
}

void RecordingLibrary::measureRecording(const std::string& saveRoot, const std::string& output,
                                        const std::string& streamerId, const std::string& ffprobePath,
                                        const utils::CancelToken& cancel) {
  const fs::path outputPath = normalPath(output);
  const fs::path folder = outputPath.parent_path();
  const std::string outputName = platform::utf8String(outputPath.filename());
  auto at = outputName.find("_%03d.");
  // Stays empty for a recording in a single file, whose name is then compared as it is.
  std::optional<RE2> slices;
  if (at != std::string::npos) {
    slices.emplace(RE2::QuoteMeta(outputName.substr(0, at)) + R"(_\d{3,})" + RE2::QuoteMeta(outputName.substr(at + 5)));
  }
  int measured = 0;
  for (const RecordingFile& r : scan(saveRoot, {})) {
    if (cancel.isCancelled()) break;
    const fs::path path = (platform::utf8Path(r.folder) / platform::utf8Path(r.file)).lexically_normal();
    // A slice still marked as being written is passed over; measureUnknown() can pick it up later.
    if (path.parent_path() != folder || r.writing) continue;
    const std::string name = platform::utf8String(path.filename());
    if (slices ? !RE2::FullMatch(name, *slices) : name != outputName) continue;
    if (r.duration) continue;
    // The look was made without streamers and may not know the owner, so the copy is given the
    // caller's id before it goes into the index.
    RecordingFile owned = r;
    owned.streamerId = streamerId;
    measure(owned, ffprobePath, cancel);
    ++measured;
  }
  if (measured > 0) {
    // The new lengths are among the clues for the starts, so the folders are looked at once more
    // and the resulting starts are stored before the save.
    keepStarts(scan(saveRoot, {}));
    save();
  }
}

void RecordingLibrary::keepStarts(const std::vector<RecordingFile>& files) {
  std::lock_guard lock(mutex_);
  for (const RecordingFile& r : files) {
    auto entry = entries_.find({r.folder, r.file});
    // A stored start is itself a clue at the next look. It is set only while the size agrees, so
    // that the entry does not mix data of two versions of a file.
    if (entry != entries_.end() && entry->second.bytes == r.bytes) entry->second.start = r.start;
  }
}

void RecordingLibrary::measureUnknown(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                      const std::string& ffprobePath, const utils::CancelToken& cancel) {
  const std::vector<std::string> roots = folders(saveRoot);
  std::vector<RecordingFile> all = scan(saveRoot, streamers);
  // Entries of an older index, which named no folder, go to the file they stand for;
  // entries of files that are gone are dropped. Those of a save folder not there now
  // are kept for when it comes back.
  std::size_t changed = 0;
  {
    const std::set<std::string> looked(roots.begin(), roots.end());
    std::set<Place> present;
    std::lock_guard lock(mutex_);
    for (const RecordingFile& r : all) {
      present.insert({r.folder, r.file});
      if (entries_.count({r.folder, r.file}) != 0) continue;
      auto older = entries_.find({std::string(), r.file});
      if (older == entries_.end() || older->second.bytes != r.bytes) continue;
      // Copied, not moved, as two save folders may hold a file of the same name and size. The old
      // entry goes in the erase below: its empty folder is in no listed place.
      entries_[{r.folder, r.file}] = older->second;
      ++changed;
    }
    changed += std::erase_if(entries_, [&](const auto& item) {
      const std::string& folder = item.first.first;
      // With /srv/a there and /srv/b unplugged, the entry of a file missing from /srv/a is
      // dropped, while those of /srv/b stay.
      return (folder.empty() || looked.count(folder) != 0) && present.count(item.first) == 0;
    });
  }
  int measured = 0;
  // Changes to the index count as unsaved work, so they are written even when there is nothing to
  // measure.
  int unsaved = static_cast<int>(changed);
  for (const RecordingFile& r : all) {
    if (cancel.isCancelled()) break;
    if (r.writing || r.duration) continue;
    measure(r, ffprobePath, cancel);
    ++measured;
    // With 120 files to measure and no earlier changes, this saves after 50 and after 100, and the
    // remaining 20 are written at the end.
    if (++unsaved >= kMeasuredPerSave) {
      save();
      unsaved = 0;
    }
  }
  if (measured > 0 && !cancel.isCancelled()) {
    keepStarts(scan(saveRoot, streamers));
    // The starts may have changed even if the last batch was just saved, so one more write is
    // forced. After a cancel this second look is left out, but measurements not yet saved are
    // still written below.
    unsaved = 1;
  }
  if (unsaved > 0) save();
  if (measured > 0) OLOG("📏 已读取 {} 个录制文件的时长", measured);
}

void RecordingLibrary::save() {
  // Held from building the list to the end of the write, so that a list taken earlier cannot
  // replace a later one. mutex_ is let go before the write.
  std::lock_guard order(saving_);
  Json list = Json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [place, e] : entries_) {
      Json item{{"folder", place.first}, {"file", place.second}, {"streamerId", e.streamerId}};
      // Empty only for an entry loaded without a readable start; measure() and keepStarts() both
      // set one.
      item["start"] = e.start ? utils::formatRfc3339(*e.start) : std::string();
      item["duration"] = e.duration;
      item["bytes"] = e.bytes;
      list.push_back(std::move(item));
    }
  }
  file_->writeMember("recordings", std::move(list));
}

}  // namespace ombrix::recordings
