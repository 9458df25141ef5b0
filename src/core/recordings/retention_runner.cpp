/*
 * Takes a snapshot of rules, recordings and volumes in look(), lets planRetention choose the
 * steps, has the library delete each one and stores the totals in the history. The thread's loop
 * and the callers of makeRoom both go through runOnce, which running_ serialises, while outlook
 * uses the same kind of snapshot without deleting. mutex_ guards only the wake and stop flags and
 * is held briefly, so both can be set during a run. Where both locks are needed, running_ is taken
 * first.
 */
#include "core/recordings/retention_runner.h"

#include <map>

#include "core/log/logger.h"
#include "platform/utf8_path.h"

namespace ombrix::recordings {

namespace {

double gigabytes(double bytes) { return bytes / 1073741824.0; }

// Any reason other than kAge is worded as a shortage of space; 10737418240 bytes to keep prints as
// 10.0 GB.
std::string reasonText(RetentionReason reason, const RetentionRules& rules, std::int64_t keep) {
  if (reason == RetentionReason::kAge) return "超过 " + std::to_string(rules.keepDays) + " 天";
  return fmt::format("可用空间低于 {:.1f} GB", gigabytes(static_cast<double>(keep)));
}

}  // namespace

RetentionRunner::RetentionRunner(RecordingLibrary& library, Options options)
    : library_(library), options_(std::move(options)), history_(library.file()) {}

RetentionRunner::~RetentionRunner() { stop(); }

void RetentionRunner::start() {
  // Read before the thread exists, so its first run finds the history in place. A second start()
  // reads it again but leaves the running thread alone.
  history_.load();
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void RetentionRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeUp_.notify_all();
  // The join happens outside mutex_, because the loop has to lock it to see stopping_; holding it
  // here would deadlock.
  if (thread_.joinable()) thread_.join();
}

void RetentionRunner::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wakeUp_.notify_all();
}

void RetentionRunner::loop() {
  for (;;) {
    (void)runOnce();
    std::unique_lock lock(mutex_);
    // A wake() that came during the run has already set woken_, so the wait ends at once and the
    // loop runs again. Several such calls lead to a single extra run.
    wakeUp_.wait_for(lock, options_.period, [this] { return woken_ || stopping_; });
    if (stopping_) return;
    woken_ = false;
  }
}

bool RetentionRunner::wakeIfShort(const std::string& saveRoot) {
  const RetentionRules rules = RetentionRules::of(options_.settings());
  if (!rules.keepsFree()) return false;
  const platform::DiskSpace space = options_.diskSpace(normalFolder(saveRoot));
  // Free space that could not be measured does not count as short.
  if (!space.freeBytes || *space.freeBytes >= rules.keepFreeBytes(space.totalBytes)) return false;
  wake();
  return true;
}

RetentionRunner::Look RetentionRunner::look(const std::string& neededAt, std::int64_t needed) {
  Look l;
  l.rules = RetentionRules::of(options_.settings());
  if (!l.rules.on()) return l;
  const std::string saveRoot = options_.saveRoot();
  l.files = library_.all(saveRoot, options_.streamers());
  // Each save folder's volume, measured once; the save path's first.
  std::map<std::string, std::string> volumeOf;  // save folder -> volume
  std::map<std::string, std::size_t> spaceOf;   // volume -> index in spaces
  // Maps folder to volume and volume to index, so folders on the same disk share one VolumeSpace
  // and its free bytes are counted once.
  auto measure = [&](const std::string& folder) {
    if (volumeOf.count(folder) != 0) return;
    platform::DiskSpace space = options_.diskSpace(folder);
    if (!space.freeBytes) {
      volumeOf[folder] = {};  // unknown: the space rule leaves it alone
      return;
    }
    // Without a volume name the folder stands for a volume of its own.
    const std::string volume = space.volume.empty() ? folder : space.volume;
    volumeOf[folder] = volume;
    if (spaceOf.count(volume) != 0) return;
    spaceOf[volume] = l.spaces.size();
    l.spaces.push_back({volume, *space.freeBytes, space.totalBytes, 0});
    l.volumes.push_back({folder, *space.freeBytes, l.rules.keepFreeBytes(space.totalBytes)});
  };
  measure(normalFolder(saveRoot));
  for (const RecordingFile& f : l.files) measure(f.folder);
  if (!neededAt.empty() && needed > 0) {
    measure(normalFolder(neededAt));
    // A volume that could not be measured has no entry in spaces, so the need is then dropped.
    if (auto at = spaceOf.find(volumeOf[normalFolder(neededAt)]); at != spaceOf.end()) l.spaces[at->second].needed = needed;
  }
  for (const RecordingFile& f : l.files) {
    l.items.push_back({f.id, f.streamerId, f.name, volumeOf[f.folder], f.start, f.bytes, f.kept, f.writing,
                       !f.writing && library_.isRewriting(f)});
  }
  return l;
}

RetentionRun RetentionRunner::runOnce(const std::string& neededAt, std::int64_t needed) {
  std::lock_guard running(running_);
  RetentionRun run;
  const Look l = look(neededAt, needed);
  if (!l.rules.on()) return run;
  const std::vector<RetentionStep> steps = planRetention(l.items, l.spaces, l.rules, options_.now());
  std::map<std::string, const RecordingFile*> byId;
  for (const RecordingFile& f : l.files) byId[f.id] = &f;
  std::map<std::string, std::int64_t> keepOf;
  for (const VolumeSpace& v : l.spaces) keepOf[v.volume] = std::max(l.rules.keepFreeBytes(v.totalBytes), v.needed);
  std::map<std::string, std::string> volumeOfId;
  for (const RetentionItem& item : l.items) volumeOfId[item.id] = item.volume;
  Cleanup cleanup;
  for (const RetentionStep& step : steps) {
    {
      // Checked before each deletion and unlocked again before the file is removed, so stop()
      // waits for no more than the removal under way. The flag stays set after stop(), and a run
      // on a caller's thread then deletes nothing until start() clears it.
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    const RecordingFile& file = *byId.at(step.id);
    const std::string why = "自动清理: " + reasonText(step.reason, l.rules, keepOf[volumeOfId[step.id]]);
    // A file the library refuses is logged and left out of the totals, and the run goes on with
    // the next.
    if (Status err = library_.removeListed(file, why)) {
      OLOG("⚠️ 自动清理跳过录制文件: {}", err->message());
      continue;
    }
    ++run.count;
    run.bytes += file.bytes;
    cleanup.files.push_back(file.folder + "/" + file.file);
  }
  if (run.count > 0) {
    cleanup.time = options_.now();
    cleanup.count = run.count;
    cleanup.bytes = run.bytes;
    history_.add(std::move(cleanup));
    OLOG("🧹 已自动清理 {} 个录制文件，释放 {:.1f} GB", run.count, gigabytes(static_cast<double>(run.bytes)));
  }
  // Room the rules could not make: every file left there is protected. Said once until
  // there is room again.
  bool shortNow = false;
  for (const VolumeSpace& v : l.spaces) {
    std::int64_t freed = 0;
    for (const RetentionStep& s : steps) {
      if (volumeOfId[s.id] == v.volume) freed += static_cast<std::int64_t>(s.bytes);
    }
    const std::int64_t keep = keepOf[v.volume];
    if (l.rules.keepsFree() && v.freeBytes + freed < keep) {
      shortNow = true;
      if (!warnedShort_) {
        OLOG("⚠️ 自动清理后可用空间仍不足 {:.1f} GB（{:.2f} GB 可用）：其余录制文件已标记保留、正在录制或正在转换",
             gigabytes(static_cast<double>(keep)), gigabytes(static_cast<double>(v.freeBytes + freed)));
      }
    }
  }
  warnedShort_ = shortNow;
  return run;
}

bool RetentionRunner::makeRoom(const std::string& saveRoot, std::int64_t bytes) {
  if (!RetentionRules::of(options_.settings()).keepsFree()) return false;
  // True means that at least one file went, not that the requested bytes are now free.
  return runOnce(saveRoot, bytes).count > 0;
}

RetentionOutlook RetentionRunner::outlook(std::size_t count) {
  RetentionOutlook out;
  Look l = look({}, 0);
  // With the rules off, look() returns before it lists or measures, so volumes stays empty while
  // past cleanups are still given.
  out.on = l.rules.on();
  out.rules = l.rules;
  out.volumes = l.volumes;
  out.cleanups = history_.recent();
  if (!out.on) return out;
  std::map<std::string, const RecordingFile*> byId;
  for (const RecordingFile& f : l.files) byId[f.id] = &f;
  for (const RetentionStep& step : nextDeletions(l.items, l.spaces, l.rules, options_.now(), count)) {
    out.next.push_back({*byId.at(step.id), step.reason});
  }
  return out;
}

}  // namespace ombrix::recordings
