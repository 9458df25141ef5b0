// The slices of a recording in the recordings list: each one's own start from the names,
// the durations measured and the files' times, and deleting a broadcast's slices at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "browser/browser_test_support.h"
#include "core/detector/record_output.h"
#include "core/recordings/recording_deletion.h"
#include "core/recordings/recording_library.h"
#include "core/recordings/recording_names.h"
#include "core/utils/time_format.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::recordings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kStamp = "2025-03-07_21-05-09";

// The zero point of the cases, read from a name by the same parser the names go through, in local
// time. The stamp must parse, as the optional is dereferenced directly.
Time stampTime() {
  LocalClock clock;
  return *readRecordingName(std::string("x_") + kStamp + ".ts", clock).stamp;
}

// One file of a case: its name in the streamer's folder, what the index knows of it
// (a duration, measured at its present size, and maybe the start kept then), and its
// last write, all in seconds from the stamp.
struct Slice {
  std::string name;
  std::optional<double> duration;
  std::optional<double> modified;
  // Counts only together with a duration, since put() writes no entry without one, and is cut to
  // whole seconds there.
  std::optional<double> remembered;
};

struct Case {
  const char* what;
  std::vector<Slice> files;
  // Keyed by bare file name. Each file of the case needs an entry, because the test compares the
  // two counts.
  std::map<std::string, double> starts;  // seconds from the stamp
};

class RecordingSlices : public ::testing::Test {
 protected:
  [[nodiscard]] std::string rootText() const { return platform::utf8String(dir_.path() / "video"); }
  // `slices` in 小明's folder, the index as the cases say.
  void put(const std::vector<Slice>& slices) {
    nlohmann::json entries = nlohmann::json::array();
    for (const Slice& s : slices) {
      const fs::path path = dir_.path() / "video" / platform::utf8Path("小明") / platform::utf8Path(s.name);
      // The file has to exist before its entry is built: the entry's "bytes" is read back from
      // disk, so the duration counts as measured at the present size.
      test::writeText(path, std::string(100 + s.name.size(), 'x'));
      // Without a given time the file keeps the moment it was written here, long after the stamp.
      if (s.modified) {
        const auto at = stampTime() + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(*s.modified));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(at));
      }
      // A file without a duration stays out of the index altogether, like a slice not measured
      // yet.
      if (!s.duration) continue;
      nlohmann::json entry = {{"folder", normalFolder(rootText())}, {"file", "小明/" + s.name}, {"streamerId", "s1"},
                              {"duration", *s.duration}, {"bytes", fs::file_size(path)}};
      // An empty start stands for an entry that kept none, so the start has to be worked out from
      // the other slices or the file's time.
      entry["start"] = s.remembered ? utils::formatRfc3339(stampTime() + std::chrono::seconds(static_cast<int>(*s.remembered)))
                                    : std::string();
      entries.push_back(entry);
    }
    test::writeText(dir_.file("data/recordings.json"), nlohmann::json{{"recordings", entries}}.dump());
    // The library was built before this index was written, so it has to load it now.
    library_.load();
  }
  [[nodiscard]] std::map<std::string, RecordingFile> listed() {
    std::map<std::string, RecordingFile> out;
    // The temporary result lives as long as the loop, because the range refers to a member of it.
    for (RecordingFile& r : library_.list(rootText(), streamers_, 0, 100, {}).items) {
      // The key drops the folder: "小明/x.ts" becomes "x.ts". It is built as a value of its own, and
      // std::move only casts, so `r` is still whole when its name is read.
      out.emplace(r.file.substr(r.file.find('/') + 1), std::move(r));
    }
    return out;
  }

  test::TempDir dir_;
  // Shared with the library so that a test can claim a file itself. It must stand above library_,
  // which takes it while the members are built in this order.
  std::shared_ptr<RewriteClaims> rewrites_ = std::make_shared<RewriteClaims>();
  RecordingLibrary library_{std::make_shared<RecordingsFile>(dir_.file("data/recordings.json")),
                            std::make_shared<HeldRecordOutputs>(), rewrites_};
  const std::vector<StreamerFolder> streamers_ = {{"s1", "小明", "小明"}};
};

TEST_F(RecordingSlices, EachSliceStartsWhereTheSlicesBeforeItEnd) {
  const std::string s = std::string("小明_") + kStamp;
  // In AllMeasured the starts add up: 0, then 10.5, then 10.5 + 12 = 22.5, although the second
  // file's time less its duration would give 12. In TheFirstDeleted nothing precedes _001, so its
  // time less its duration gives 20 - 5 = 15, and _002 follows at 15 + 5 = 20. With a kept start
  // of 8 the same slice starts at 8 instead.
  const Case cases[] = {
      {"OneFile", {{s + ".ts", 3600.0, 3700}}, {{s + ".ts", 0}}},
      {"AllMeasured",  // the newest one still without a duration
       {{s + "_000.ts", 10.5, 11}, {s + "_001.ts", 12.0, 24}, {s + "_002.ts", {}, 30}},
       {{s + "_000.ts", 0}, {s + "_001.ts", 10.5}, {s + "_002.ts", 22.5}}},
      {"OneNotMeasuredYet",  // the one after it began when it was closed
       {{s + "_000.ts", 10.0, 12}, {s + "_001.ts", {}, 23}, {s + "_002.ts", {}, 26}},
       {{s + "_000.ts", 0}, {s + "_001.ts", 10}, {s + "_002.ts", 23}}},
      {"TheFirstDeleted",
       {{s + "_001.ts", 5.0, 20}, {s + "_002.ts", {}, 30}},
       {{s + "_001.ts", 15}, {s + "_002.ts", 20}}},
      {"TheFirstDeletedAfterTheIndexKeptTheStart",
       {{s + "_001.ts", 5.0, 20, 8}, {s + "_002.ts", 4.0, 30, 13}},
       {{s + "_001.ts", 8}, {s + "_002.ts", 13}}},
      {"NothingKnownButTheName", {{s + "_004.ts"}}, {{s + "_004.ts", 0}}},
      {"TwoRecordingsOfOneSecond",  // the second one's copy number keeps them apart
       {{s + "_000.ts", 10.0, 11}, {s + "_001.ts", 7.0, 19}, {s + "_2_000.ts", 3.0, 4}, {s + "_2_001.ts", 2.0, 6}},
       {{s + "_000.ts", 0}, {s + "_001.ts", 10}, {s + "_2_000.ts", 0}, {s + "_2_001.ts", 3}}},
      {"ACopyNumberIsNoSlice", {{s + "_2.ts", 8.0, 9}}, {{s + "_2.ts", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory; files left by the case before would be listed too and upset
    // the count.
    fs::remove_all(dir_.path() / "video");
    put(c.files);
    const auto files = listed();
    ASSERT_EQ(files.size(), c.starts.size());
    for (const auto& [name, seconds] : c.starts) {
      ASSERT_TRUE(files.count(name)) << name;
      const double got = std::chrono::duration<double>(files.at(name).start - stampTime()).count();
      EXPECT_NEAR(got, seconds, 0.001) << name;
    }
  }
}

TEST_F(RecordingSlices, TheSlicesOfOneRecordingShareItAndAreListedTogether) {
  const std::string s = std::string("小明_") + kStamp;
  put({{s + "_000.ts", 10.0, 11}, {s + "_001.ts", 10.0, 21}, {s + "_2_000.ts", 1.0, 2}, {s + ".mp4"}});
  // Not const, because the lookups below use the map's operator[], which adds an empty entry for a
  // missing name.
  auto files = listed();
  EXPECT_EQ(files[s + "_000.ts"].recording, files[s + "_001.ts"].recording);
  EXPECT_NE(files[s + "_000.ts"].recording, files[s + "_2_000.ts"].recording);
  EXPECT_NE(files[s + "_000.ts"].recording, files[s + ".mp4"].recording);
  EXPECT_EQ(files[s + "_001.ts"].slice, 1);
  EXPECT_EQ(files[s + ".mp4"].slice, -1);

  RecordingFilter one;
  one.recording = files[s + "_000.ts"].recording;
  std::vector<std::string> names;
  for (const auto& r : library_.list(rootText(), streamers_, 0, 100, one).items) names.push_back(r.file);
  // The filter keeps the copy numbered 2 and the .mp4 out, and the later slice comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"小明/" + s + "_001.ts", "小明/" + s + "_000.ts"}));
}

// The slices of a running recording, one of them kept and one under a rewrite: those that
// may go go, the others stay with their reasons.
TEST_F(RecordingSlices, DeletingABroadcastLeavesTheSliceBeingWrittenTheKeptAndTheRewrittenOnes) {
  const std::string s = std::string("小明_") + kStamp;
  const fs::path folder = dir_.path() / "video" / platform::utf8Path("小明");
  // Claimed under the same folder, name and stamp as the files below; of these, the highest slice,
  // _004, is expected to be the one being written.
  RecordOutput writing = claimRecordOutput(platform::utf8String(folder), "小明", kStamp, "ts", true);
  put({{s + "_000.ts"}, {s + "_001.ts"}, {s + "_002.ts"}, {s + "_003.ts"}, {s + "_004.ts"}});
  auto files = listed();
  ASSERT_TRUE(files[s + "_004.ts"].writing);
  // A result that tests false is the success here: the slice is now kept.
  ASSERT_FALSE(library_.setKept(rootText(), streamers_, files[s + "_001.ts"].id, true));
  // Held in a variable so that the claim is still there when the deletion runs.
  const auto claim = rewrites_->claim(platform::utf8String(folder / platform::utf8Path(s + "_002.ts")));
  std::vector<std::string> ids;
  for (const auto& [name, r] : files) ids.push_back(r.id);
  // An id that no listed file has; it must come back as not deleted, with an empty file name, and
  // not stop the others.
  ids.push_back("0000000000000000");

  const DeletionReport report = removeRecordings(library_, rootText(), streamers_, ids);

  std::vector<std::string> deleted;
  for (const auto& r : report.deleted) deleted.push_back(r.file);
  // Sorted so that the comparison does not depend on the order of deletion.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"小明/" + s + "_000.ts", "小明/" + s + "_003.ts"}));
  std::map<std::string, std::string> stayed;
  for (const auto& n : report.notDeleted) stayed[n.file] = n.reason;
  EXPECT_EQ(stayed, (std::map<std::string, std::string>{{"", "文件不存在"},
                                                        {"小明/" + s + "_001.ts", "已标记保留"},
                                                        {"小明/" + s + "_002.ts", "正在转换格式"},
                                                        {"小明/" + s + "_004.ts", "正在录制"}}));
  // The report alone is not enough: the disk has to agree with it, slice by slice.
  for (const char* left : {"_001.ts", "_002.ts", "_004.ts"}) EXPECT_TRUE(fs::exists(folder / platform::utf8Path(s + left)));
  for (const char* gone : {"_000.ts", "_003.ts"}) EXPECT_FALSE(fs::exists(folder / platform::utf8Path(s + gone)));
}

}  // namespace
}  // namespace ombrix::recordings
