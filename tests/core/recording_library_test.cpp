// The recordings under the save folders: the list, its pages and filters, the index of
// durations, deletion, and the folders of earlier save paths.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "browser/browser_test_support.h"
#include "core/detector/record_output.h"
#include "core/recordings/recording_library.h"
#include "core/utils/time_format.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace ombrix::recordings {
namespace {

namespace fs = std::filesystem;

class RecordingLibraryTest : public ::testing::Test {
 protected:
  // A file of `bytes` bytes at `relative` under the save root.
  void put(const std::string& relative, std::size_t bytes = 10) {
    test::writeText(root() / platform::utf8Path(relative), std::string(bytes, 'x'));
  }
  [[nodiscard]] fs::path root() const { return dir_.path() / "video"; }
  [[nodiscard]] std::string rootText() const { return platform::utf8String(root()); }
  [[nodiscard]] std::vector<std::string> files(const RecordingPage& page) const {
    std::vector<std::string> out;
    for (const auto& r : page.items) out.push_back(r.file);
    return out;
  }
  [[nodiscard]] RecordingPage all(const RecordingFilter& filter = {}) {
    return library_.list(rootText(), streamers_, 0, 1000, filter);
  }
  // The id of a file under the save root.
  [[nodiscard]] std::string id(const std::string& relative) const {
    return recordingId(normalFolder(rootText()), relative);
  }

  test::TempDir dir_;
  std::shared_ptr<RecordingsFile> file_ = std::make_shared<RecordingsFile>(dir_.file("data/recordings.json"));
  RecordingLibrary library_{file_, std::make_shared<HeldRecordOutputs>()};
  const std::vector<StreamerFolder> streamers_ = {{"s1", "小明", "小明"}, {"s2", "阿花", "阿花"}};
};

TEST_F(RecordingLibraryTest, ListsTheMediaFilesOfTheFoldersNewestFirstWithTheirOwners) {
  put("小明/小明_2025-03-07_21-05-09.mp4", 100);
  put("小明/小明_2025-03-08_20-00-00.ts", 200);
  put("阿花/阿花_2025-03-07_22-00-00_001.flv", 300);
  put("阿花/阿花_2025-03-07_22-00-00_2.mp4", 50);
  put("路人/路人_2025-03-06_10-00-00.mp4", 40);
  put("loose_2025-03-01_08-00-00.ts", 5);
  // Not recordings: a rewrite under way, a log, a folder two levels down.
  put("小明/小明_2025-03-09_10-00-00.mp4.part");
  put("小明/notes.txt");
  put("小明/old/小明_2025-01-01_00-00-00.mp4");

  RecordingPage page = all();

  EXPECT_EQ(files(page), (std::vector<std::string>{
                             "小明/小明_2025-03-08_20-00-00.ts", "阿花/阿花_2025-03-07_22-00-00_2.mp4",
                             "阿花/阿花_2025-03-07_22-00-00_001.flv", "小明/小明_2025-03-07_21-05-09.mp4",
                             "路人/路人_2025-03-06_10-00-00.mp4", "loose_2025-03-01_08-00-00.ts"}));
  ASSERT_EQ(page.total, 6u);
  const RecordingFile& first = page.items[0];
  EXPECT_EQ(first.streamerId, "s1");
  EXPECT_EQ(first.name, "小明");
  EXPECT_EQ(first.format, "ts");
  EXPECT_EQ(first.bytes, 200u);
  EXPECT_FALSE(first.writing);
  EXPECT_FALSE(first.duration);  // never measured
  EXPECT_EQ(utils::formatLocalTime(first.start, "%Y-%m-%d %H:%M:%S"), "2025-03-08 20:00:00");
  EXPECT_EQ(first.id, id("小明/小明_2025-03-08_20-00-00.ts"));
  EXPECT_EQ(page.items[4].streamerId, "");  // a folder no streamer of the list owns
  EXPECT_EQ(page.items[4].name, "路人");
  ASSERT_TRUE(page.freeBytes);
  EXPECT_GT(*page.freeBytes, 0);

  // Totals per owner, whatever the filter.
  std::map<std::string, std::pair<std::size_t, std::uintmax_t>> totals;
  for (const auto& t : page.streamers) totals[t.name] = {t.count, t.bytes};
  EXPECT_EQ(totals["小明"], (std::pair<std::size_t, std::uintmax_t>{2, 300}));
  EXPECT_EQ(totals["阿花"], (std::pair<std::size_t, std::uintmax_t>{2, 350}));
  EXPECT_EQ(totals["路人"], (std::pair<std::size_t, std::uintmax_t>{1, 40}));
}

TEST_F(RecordingLibraryTest, PagesAndFilters) {
  // Nine files, one for each day from 01 to 09, plus the two below make the 11 that the unfiltered
  // cases expect.
  for (int day = 1; day <= 9; ++day) put("小明/小明_2025-03-0" + std::to_string(day) + "_12-00-00.mp4");
  put("阿花/阿花_2025-03-05_08-00-00.mp4");
  put("路人/路人_2025-03-05_09-00-00.mp4");

  struct Case {
    const char* name;
    std::size_t offset, count;
    RecordingFilter filter;
    std::size_t total;
    std::vector<std::string> files;
  };
  // The total counts what passes the filter before the page is cut: offset 10 of 11 leaves one
  // item though five are asked for, and offset 20 gives no items but still a total of 11. In a
  // filter the first value is the streamer id and the second the local day. An empty string sets
  // no limit, and "-" picks files that belong to no streamer.
  const Case cases[] = {
      {"FirstPage", 0, 2, {}, 11, {"小明/小明_2025-03-09_12-00-00.mp4", "小明/小明_2025-03-08_12-00-00.mp4"}},
      {"LastPartialPage", 10, 5, {}, 11, {"小明/小明_2025-03-01_12-00-00.mp4"}},
      {"PastTheEnd", 20, 5, {}, 11, {}},
      {"OneStreamer", 0, 100, {"s2", ""}, 1, {"阿花/阿花_2025-03-05_08-00-00.mp4"}},
      {"NoStreamer", 0, 100, {"-", ""}, 1, {"路人/路人_2025-03-05_09-00-00.mp4"}},
      {"OneDay", 0, 100, {"", "2025-03-05"}, 3,
       {"小明/小明_2025-03-05_12-00-00.mp4", "路人/路人_2025-03-05_09-00-00.mp4", "阿花/阿花_2025-03-05_08-00-00.mp4"}},
      {"StreamerAndDay", 0, 100, {"s1", "2025-03-05"}, 1, {"小明/小明_2025-03-05_12-00-00.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPage page = library_.list(rootText(), streamers_, c.offset, c.count, c.filter);
    EXPECT_EQ(page.total, c.total);
    EXPECT_EQ(files(page), c.files);
  }
}

TEST_F(RecordingLibraryTest, AFileARecordingWritesIsMarkedAndCannotBeDeleted) {
  // Claimed as the recorder claims them, before ffmpeg writes.
  RecordOutput single = claimRecordOutput(platform::utf8String(root() / platform::utf8Path("小明")), "小明",
                                          "2025-03-07_21-05-09", "ts", false);
  RecordOutput slices = claimRecordOutput(platform::utf8String(root() / platform::utf8Path("阿花")), "阿花",
                                          "2025-03-07_22-00-00", "mp4", true);
  put("小明/小明_2025-03-07_21-05-09.ts");
  put("阿花/阿花_2025-03-07_22-00-00_000.mp4");
  put("阿花/阿花_2025-03-07_22-00-00_001.mp4");

  std::map<std::string, bool> writing;
  for (const auto& r : all().items) writing[r.file] = r.writing;
  EXPECT_TRUE(writing["小明/小明_2025-03-07_21-05-09.ts"]);
  // Of the slices, only the newest is still being written.
  EXPECT_FALSE(writing["阿花/阿花_2025-03-07_22-00-00_000.mp4"]);
  EXPECT_TRUE(writing["阿花/阿花_2025-03-07_22-00-00_001.mp4"]);

  Status refused = library_.remove(rootText(), streamers_, id("小明/小明_2025-03-07_21-05-09.ts"));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message().find("正在录制"), std::string::npos);
  EXPECT_TRUE(fs::exists(root() / platform::utf8Path("小明/小明_2025-03-07_21-05-09.ts")));
}

TEST_F(RecordingLibraryTest, DeletesByIdAndNothingElse) {
  put("小明/小明_2025-03-07_21-05-09.mp4");
  put("小明/小明_2025-03-08_21-05-09.mp4");
  const std::string gone = id("小明/小明_2025-03-07_21-05-09.mp4");

  EXPECT_FALSE(library_.remove(rootText(), streamers_, gone));
  EXPECT_FALSE(fs::exists(root() / platform::utf8Path("小明/小明_2025-03-07_21-05-09.mp4")));
  EXPECT_TRUE(fs::exists(root() / platform::utf8Path("小明/小明_2025-03-08_21-05-09.mp4")));
  EXPECT_TRUE(library_.remove(rootText(), streamers_, gone));  // gone now
  EXPECT_TRUE(library_.remove(rootText(), streamers_, "../../etc/passwd"));
  EXPECT_EQ(all().total, 1u);
}

TEST_F(RecordingLibraryTest, PathsAreHandedOutByIdOnlyForFilesUnderTheSaveRoot) {
  put("小明/小明_2025-03-07_21-05-09.mp4");
  test::writeText(dir_.path() / "secret.mp4", "not a recording");
  auto path = library_.pathOf(rootText(), id("小明/小明_2025-03-07_21-05-09.mp4"));
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::weakly_canonical(platform::utf8Path(*path)),
            fs::weakly_canonical(root() / platform::utf8Path("小明/小明_2025-03-07_21-05-09.mp4")));
  for (const std::string& bad : {id("../secret.mp4"), id("小明/../../secret.mp4"),
                                 std::string("../secret.mp4"), std::string()}) {
    EXPECT_FALSE(library_.pathOf(rootText(), bad)) << bad;
  }
}

TEST_F(RecordingLibraryTest, ANoSaveRootListsNothing) {
  // A missing save root is an ordinary empty result, not a failure.
  RecordingPage page = library_.list(platform::utf8String(dir_.path() / "missing"), streamers_, 0, 10, {});
  EXPECT_EQ(page.total, 0u);
  EXPECT_TRUE(page.items.empty());
}

TEST_F(RecordingLibraryTest, ADamagedIndexGivesTheSameListWithoutDurations) {
  put("小明/小明_2025-03-07_21-05-09.mp4");
  // The text is valid JSON, but "recordings" is a string where the library keeps its entries, so
  // the parser alone would not notice the damage.
  test::writeText(dir_.file("data/recordings.json"), R"({"recordings": "oops", "broadcasts": []})");
  // The library was built before this file was written, so it has to be loaded explicitly.
  library_.load();
  ASSERT_EQ(all().total, 1u);
  EXPECT_FALSE(all().items[0].duration);
}

// The save path changed twice: what was recorded before stays listed, served and
// deletable, a recording still being written in the first folder included.
TEST_F(RecordingLibraryTest, EarlierSaveFoldersStayListedServedAndDeletable) {
  const fs::path first = root();
  const fs::path second = dir_.path() / "second";
  const fs::path now = dir_.path() / "now";
  put("小明/小明_2025-03-07_21-05-09.mp4", 100);
  ASSERT_EQ(all().total, 1u);  // found under the save path of the time
  // A recording starts under the second one, named with a trailing separator.
  library_.rememberFolder(platform::utf8String(second) + "/");
  test::writeText(second / platform::utf8Path("阿花/阿花_2025-03-08_10-00-00.ts"), std::string(50, 'a'));
  // Still being written in the first folder after the change.
  RecordOutput writing = claimRecordOutput(platform::utf8String(first / platform::utf8Path("小明")), "小明",
                                           "2025-03-09_08-00-00", "ts", false);
  put("小明/小明_2025-03-09_08-00-00.ts", 30);
  // The same place as the first file, under the save path now.
  test::writeText(now / platform::utf8Path("小明/小明_2025-03-07_21-05-09.mp4"), std::string(200, 'n'));

  const std::string nowText = platform::utf8String(now);
  RecordingPage page = library_.list(nowText, streamers_, 0, 100, {});

  struct Seen {
    std::string folder, file;
    std::uintmax_t bytes;
    bool writing;
    std::string streamerId;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::set<std::string> ids;
  for (const auto& r : page.items) {
    seen.push_back({r.folder, r.file, r.bytes, r.writing, r.streamerId});
    ids.insert(r.id);
  }
  const std::string firstText = normalFolder(platform::utf8String(first));
  const std::string secondText = normalFolder(platform::utf8String(second));
  EXPECT_EQ(seen, (std::vector<Seen>{{firstText, "小明/小明_2025-03-09_08-00-00.ts", 30, true, "s1"},
                                     {secondText, "阿花/阿花_2025-03-08_10-00-00.ts", 50, false, "s2"},
                                     {firstText, "小明/小明_2025-03-07_21-05-09.mp4", 100, false, "s1"},
                                     {normalFolder(nowText), "小明/小明_2025-03-07_21-05-09.mp4", 200, false, "s1"}}));
  ASSERT_EQ(page.total, 4u);
  EXPECT_EQ(ids.size(), 4u);  // the same place in two folders: two ids

  // Served and deleted by id, whichever folder holds the file.
  const RecordingFile earlier = page.items[2];
  const RecordingFile newer = page.items[3];
  auto served = library_.pathOf(nowText, earlier.id);
  ASSERT_TRUE(served);
  EXPECT_EQ(test::readText(platform::utf8Path(*served)), std::string(100, 'x'));
  served = library_.pathOf(nowText, newer.id);
  ASSERT_TRUE(served);
  EXPECT_EQ(test::readText(platform::utf8Path(*served)), std::string(200, 'n'));
  Status refused = library_.remove(nowText, streamers_, page.items[0].id);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message().find("正在录制"), std::string::npos);
  EXPECT_FALSE(library_.remove(nowText, streamers_, earlier.id));
  EXPECT_FALSE(fs::exists(first / platform::utf8Path("小明/小明_2025-03-07_21-05-09.mp4")));
  EXPECT_TRUE(fs::exists(now / platform::utf8Path("小明/小明_2025-03-07_21-05-09.mp4")));

  // The folders are kept in the data folder, each once (the one now too: it holds a
  // recording). At the next start a remembered folder that is gone is passed over
  // without a word.
  auto doc = nlohmann::json::parse(test::readText(dir_.file("data/recordings.json")));
  EXPECT_EQ(doc["folders"], (nlohmann::json{firstText, secondText, normalFolder(nowText)}));
  fs::remove_all(second);
  RecordingLibrary again(std::make_shared<RecordingsFile>(dir_.file("data/recordings.json")));
  again.load();
  test::LogCapture log;
  std::vector<std::string> files;
  for (const auto& r : again.list(nowText, streamers_, 0, 100, {}).items) files.push_back(r.folder + "|" + r.file);
  EXPECT_EQ(files, (std::vector<std::string>{firstText + "|小明/小明_2025-03-09_08-00-00.ts",
                                             normalFolder(nowText) + "|小明/小明_2025-03-07_21-05-09.mp4"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(RecordingLibraryTest, ASaveFolderInsideAnotherListsEachFileOnce) {
  put("小明/小明_2025-03-07_21-05-09.mp4");
  ASSERT_EQ(all().total, 1u);
  // The streamer's own folder chosen as the save path, then a link to the first one.
  const std::string inner = platform::utf8String(root() / platform::utf8Path("小明"));
  EXPECT_EQ(library_.list(inner, streamers_, 0, 100, {}).total, 1u);
  EXPECT_EQ(library_.list(rootText() + "/./", streamers_, 0, 100, {}).total, 1u);
}

// With the real ffprobe: the duration measured at a recording's end, kept in the index.
class RecordingLibraryMeasure : public RecordingLibraryTest {};

TEST_F(RecordingLibraryMeasure, DurationsAreMeasuredOnceKeptInTheIndexAndDroppedWhenTheFileChanges) {
  const fs::path folder = root() / platform::utf8Path("小明");
  fs::create_directories(folder);
  test::makeTestMedia(folder / platform::utf8Path("小明_2025-03-07_21-05-09_000.mp4"), {2, "mp4"});
  test::makeTestMedia(folder / platform::utf8Path("小明_2025-03-07_21-05-09_001.mp4"), {3, "mp4"});
  test::makeTestMedia(folder / platform::utf8Path("小明_2025-03-08_10-00-00.ts"), {2, "mpegts"});
  // The other owner's member of the shared file stays as it is.
  test::writeText(dir_.file("data/recordings.json"), R"({"broadcasts": [{"streamerId": "s1"}]})");

  // The path is the numbered pattern of a sliced recording, as ffmpeg takes it. %03d matches _000
  // and _001, so one call measures both slices and leaves the recording of the next day alone.
  library_.measureRecording(rootText(), platform::utf8String(folder / platform::utf8Path("小明_2025-03-07_21-05-09_%03d.mp4")),
                            "s1", "ffprobe", utils::CancelToken());

  std::map<std::string, std::optional<double>> durations;
  for (const auto& r : all().items) durations[r.file] = r.duration;
  // The optionals are asserted first because the checks below dereference them.
  ASSERT_TRUE(durations["小明/小明_2025-03-07_21-05-09_000.mp4"]);
  ASSERT_TRUE(durations["小明/小明_2025-03-07_21-05-09_001.mp4"]);
  // The tolerance allows for containers that report slightly more or less than the length asked
  // for.
  EXPECT_NEAR(*durations["小明/小明_2025-03-07_21-05-09_000.mp4"], 2.0, 0.3);
  EXPECT_NEAR(*durations["小明/小明_2025-03-07_21-05-09_001.mp4"], 3.0, 0.3);
  EXPECT_FALSE(durations["小明/小明_2025-03-08_10-00-00.ts"]);  // another recording's file

  auto doc = nlohmann::json::parse(test::readText(dir_.file("data/recordings.json")));
  EXPECT_EQ(doc["broadcasts"], nlohmann::json::parse(R"([{"streamerId": "s1"}])"));
  // Two slices were measured, so two entries were written; the .ts file has none yet.
  EXPECT_EQ(doc["recordings"].size(), 2u);

  // A later start reads them back; what the index lacks is measured in the background.
  RecordingLibrary again(std::make_shared<RecordingsFile>(dir_.file("data/recordings.json")));
  again.load();
  // Called directly, it has finished measuring by the time it returns, so the list below can
  // already show the result.
  again.measureUnknown(rootText(), streamers_, "ffprobe", utils::CancelToken());
  durations.clear();
  for (const auto& r : again.list(rootText(), streamers_, 0, 10, {}).items) durations[r.file] = r.duration;
  EXPECT_TRUE(durations["小明/小明_2025-03-07_21-05-09_000.mp4"]);
  ASSERT_TRUE(durations["小明/小明_2025-03-08_10-00-00.ts"]);
  EXPECT_NEAR(*durations["小明/小明_2025-03-08_10-00-00.ts"], 2.0, 0.3);

  // A file that changed since it was measured has no known duration.
  test::writeText(folder / platform::utf8Path("小明_2025-03-07_21-05-09_001.mp4"), "shorter now");
  // Nothing is measured between the rewrite and this list, so the list itself has to notice that
  // the stored entry no longer fits the file.
  for (const auto& r : again.list(rootText(), streamers_, 0, 10, {}).items) {
    if (r.file == "小明/小明_2025-03-07_21-05-09_001.mp4") {
      EXPECT_FALSE(r.duration);
    }
  }
}

// Two save folders with a file at the same place, each measured for itself; an index
// written before there were several folders still gives its durations.
TEST_F(RecordingLibraryMeasure, EachSaveFolderKeepsItsOwnDurations) {
  const std::string place = "小明/小明_2025-03-07_21-05-09.mp4";
  const fs::path now = dir_.path() / "now";
  fs::create_directories(root() / platform::utf8Path("小明"));
  fs::create_directories(now / platform::utf8Path("小明"));
  test::makeTestMedia(root() / platform::utf8Path(place), {2, "mp4"});
  test::makeTestMedia(now / platform::utf8Path(place), {4, "mp4"});
  const auto firstBytes = fs::file_size(root() / platform::utf8Path(place));
  const auto nowBytes = fs::file_size(now / platform::utf8Path(place));
  ASSERT_NE(firstBytes, nowBytes);
  // The older index: the first folder's file, measured as 2 s, with no folder named.
  nlohmann::json entry = {{"file", place}, {"streamerId", "s1"}, {"start", ""}, {"duration", 2.0}, {"bytes", firstBytes}};
  nlohmann::json older = {{"folders", nlohmann::json::array({rootText()})},
                          {"recordings", nlohmann::json::array({entry})}};
  test::writeText(dir_.file("data/recordings.json"), older.dump());
  library_.load();

  const std::string nowText = platform::utf8String(now);
  library_.measureUnknown(nowText, streamers_, "ffprobe", utils::CancelToken());

  std::map<std::string, std::optional<double>> durations;
  for (const auto& r : library_.list(nowText, streamers_, 0, 10, {}).items) durations[r.folder] = r.duration;
  ASSERT_EQ(durations.size(), 2u);
  ASSERT_TRUE(durations[normalFolder(rootText())]);
  ASSERT_TRUE(durations[normalFolder(nowText)]);
  EXPECT_NEAR(*durations[normalFolder(rootText())], 2.0, 0.3);
  EXPECT_NEAR(*durations[normalFolder(nowText)], 4.0, 0.3);
  // The older entry now names its folder.
  std::set<std::string> folders;
  const auto doc = nlohmann::json::parse(test::readText(dir_.file("data/recordings.json")));
  for (const auto& item : doc["recordings"]) folders.insert(item["folder"].get<std::string>());
  EXPECT_EQ(folders, (std::set<std::string>{normalFolder(rootText()), normalFolder(nowText)}));
}

}  // namespace
}  // namespace ombrix::recordings
