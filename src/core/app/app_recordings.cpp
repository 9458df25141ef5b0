// The recordings tab: the files under the save folders, and when streamers were live.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "core/app/app.h"
#include "core/naming/record_naming.h"
#include "core/recordings/recording_deletion.h"
#include "core/recordings/streamer_folders.h"
#include "core/utils/time_format.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

using nlohmann::ordered_json;

// The page's list is read a page at a time; a larger count is cut to this.
constexpr std::size_t kMaxPageSize = 500;
constexpr int kMaxTimelineDays = 60;  // what the history keeps

// Rounds to one decimal, so 12.34 seconds gives 123.4, then 123, then 12.3. A missing duration
// becomes JSON null, which keeps "not known" apart from a real 0.
ordered_json durationJson(const std::optional<double>& seconds) {
  if (!seconds) return nullptr;
  return std::round(*seconds * 10) / 10;
}

}  // namespace

// Answers one page of the list as JSON. The save root and the streamer list are fetched again on
// each call, so a changed save path counts from the next request. `offset` goes to the library as
// given; only `count` is limited here, so a request for 2000 files asks for 500.
nlohmann::ordered_json App::GetRecordingFiles(std::size_t offset, std::size_t count,
                                              const recordings::RecordingFilter& filter) {
  const std::string saveRoot = recordSaveRoot(GetSettings());
  recordings::RecordingPage page = detector->recordingLibrary().list(
      saveRoot, recordings::streamerFolders(GetStreamers()), offset, std::min(count, kMaxPageSize), filter);
  // Loaded once before the loop, so every item uses the same shell and the shared pointer keeps it
  // alive until the reply is built. It is null until startup has stored one; the items are then
  // still listed, with an empty `url`.
  const std::shared_ptr<ShellContext> shell = ctx.load();
  ordered_json items = ordered_json::array();
  for (const recordings::RecordingFile& r : page.items) {
    items.push_back({{"id", r.id},
                     {"streamerId", r.streamerId},
                     {"name", r.name},
                     {"folder", r.folder},
                     {"file", r.file},
                     {"start", utils::formatRfc3339(r.start)},
                     {"duration", durationJson(r.duration)},
                     {"bytes", r.bytes},
                     {"format", r.format},
                     // The slices of one recording share `recording`; `slice` null: one file.
                     {"recording", r.recording},
                     {"slice", r.slice >= 0 ? ordered_json(r.slice) : ordered_json(nullptr)},
                     {"writing", r.writing},
                     {"kept", r.kept},
                     {"chatCount", chatCountOf(r.folder, r.file)},
                     {"url", shell ? shell->mediaUrl(r.id) : std::string()}});
  }
  // Taken from the library's result, not summed from `items`, which hold no more than the one page
  // asked for.
  ordered_json streamerTotals = ordered_json::array();
  for (const recordings::StreamerTotal& t : page.streamers) {
    streamerTotals.push_back({{"streamerId", t.streamerId}, {"name", t.name}, {"count", t.count}, {"bytes", t.bytes}});
  }
  // `freeBytes` is null when the library has no figure, so the page can tell that from a full disk
  // reporting 0.
  return {{"total", page.total},
          {"freeBytes", page.freeBytes ? ordered_json(*page.freeBytes) : ordered_json(nullptr)},
          {"items", std::move(items)},
          {"streamers", std::move(streamerTotals)}};
}

Status App::DeleteRecordingFile(const std::string& id) {
  return detector->recordingLibrary().remove(recordSaveRoot(GetSettings()),
                                             recordings::streamerFolders(GetStreamers()), id);
}

// A file that could not be removed does not turn the whole call into an error: the reply always
// carries both lists, and each failure keeps its own reason. Three ids with one refused can thus
// give two entries in `deleted` and one in `notDeleted`.
nlohmann::ordered_json App::DeleteRecordingFiles(const std::vector<std::string>& ids) {
  const recordings::DeletionReport report = recordings::removeRecordings(
      detector->recordingLibrary(), recordSaveRoot(GetSettings()), recordings::streamerFolders(GetStreamers()), ids);
  ordered_json deleted = ordered_json::array();
  for (const recordings::RecordingFile& r : report.deleted) deleted.push_back(r.id);
  ordered_json notDeleted = ordered_json::array();
  for (const recordings::NotDeleted& n : report.notDeleted) {
    notDeleted.push_back({{"id", n.id}, {"file", n.file}, {"reason", n.reason}});
  }
  return {{"deleted", std::move(deleted)}, {"notDeleted", std::move(notDeleted)}};
}

std::optional<std::string> App::RecordingFilePath(const std::string& id) {
  return detector->recordingLibrary().pathOf(recordSaveRoot(GetSettings()), id);
}

// Builds the timeline from two sources: broadcasts come from the detector's history, recorded
// spans from the recording library. `days` is forced into range first, so 0 or a negative number
// becomes 1 and 365 becomes 60. The window is whole 24-hour steps back from this moment, not
// calendar days.
nlohmann::ordered_json App::GetBroadcastTimeline(int days) {
  days = std::clamp(days, 1, kMaxTimelineDays);
  const auto to = std::chrono::system_clock::now();
  const auto from = to - std::chrono::hours(24 * days);
  // One copy serves both the names sent to the page and the folder matching further down, so a
  // streamer added or removed meanwhile cannot make the two disagree.
  const std::vector<Streamer> list = GetStreamers();
  ordered_json streamersJson = ordered_json::array();
  for (const Streamer& s : list) streamersJson.push_back({{"streamerId", s.ID}, {"name", s.Name}});
  // The ids are copied out so that the App's lock is held just for this loop, and not while the
  // history and the library are read.
  std::set<std::string> recordingNow;
  {
    std::shared_lock lock(mutex);
    for (const auto& [id, info] : recordings) {
      if (info.Status == "recording") recordingNow.insert(id);
    }
  }
  ordered_json broadcasts = ordered_json::array();
  for (const history::StreamerBroadcast& seen : detector->broadcastHistory().since(from)) {
    const history::Broadcast& b = seen.broadcast;
    // One left open but not seen for a while (detection stopped) is drawn to its last
    // sighting, not to now; one being recorded is under way.
    std::optional<history::Time> end = b.end;
    // An end is filled in only if none was noted, a last sighting exists, the streamer is not
    // being recorded and the sighting is older than the gap. The comparison is strict: a sighting
    // exactly as old as the gap leaves the broadcast open, and its `end` goes out as null.
    if (!end && b.lastSeen && !recordingNow.count(seen.streamerId) &&
        to - *b.lastSeen > history::BroadcastHistory::kSameBroadcastGap) {
      end = b.lastSeen;
    }
    broadcasts.push_back({{"streamerId", seen.streamerId},
                          {"start", utils::formatRfc3339(b.start)},
                          {"end", end ? ordered_json(utils::formatRfc3339(*end)) : ordered_json(nullptr)},
                          {"recorded", b.recorded}});
  }
  ordered_json recorded = ordered_json::array();
  for (const recordings::RecordedSpan& span : detector->recordingLibrary().recordedSince(
           recordSaveRoot(GetSettings()), recordings::streamerFolders(list), from)) {
    recorded.push_back({{"streamerId", span.streamerId},
                        {"start", utils::formatRfc3339(span.start)},
                        {"end", utils::formatRfc3339(span.end)}});
  }
  // The window's bounds go back with the data, since `days` may have been changed by the clamp and
  // the page cannot derive them from its own request.
  return {{"from", utils::formatRfc3339(from)},
          {"to", utils::formatRfc3339(to)},
          {"streamers", std::move(streamersJson)},
          {"broadcasts", std::move(broadcasts)},
          {"recorded", std::move(recorded)}};
}

}  // namespace ombrix
