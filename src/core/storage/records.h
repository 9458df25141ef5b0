#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

// One watched streamer, as stored in the data file and sent to the page.
struct Streamer {
  std::string ID;
  std::string Name;
  std::string Avatar;
  std::string Platform;
  std::string URL;
  std::string Status;
  std::string RecordStrategy;
  std::string RecordMode;
  // The streamer's own recording settings; none: the global one of AppSettings applies.
  // In the data file only when set, so that files stay readable by older versions.
  std::optional<std::string> RecordQuality;
  std::optional<std::string> RecordFormat;
  std::optional<std::int64_t> SliceDuration;

  bool operator==(const Streamer&) const = default;
};

// What detection does when the program starts: resume it when it was running at the last
// exit (a crash, a kill, a shutdown; not after the user's Stop), always start it, or
// never start it.
enum class DetectionAtStart { kResume, kAlways, kNever };

// The user's settings.
struct AppSettings {
  std::int64_t DetectionInterval = 0;
  std::string SavePath;
  std::string StreamSource;
  std::string RecordQuality;
  std::string RecordFormat;
  std::int64_t LimitDuration = 0;
  std::int64_t LimitSize = 0;
  std::int64_t SliceDuration = 0;
  std::int64_t SegmentSize = 0;
  // Whether detection starts by itself once the list is loaded at launch, so that a
  // program restarted after an update, a crash or a reboot records again unattended.
  DetectionAtStart StartDetection = DetectionAtStart::kResume;

  bool operator==(const AppSettings&) const = default;
};

// The whole data file.
struct StorageData {
  std::vector<Streamer> Streamers;
  AppSettings Settings;

  bool operator==(const StorageData&) const = default;
};

// The settings of a fresh installation: 15 s, <exe dir>/video, flv, 超清, ts, 0, 0, 3600, 0.
[[nodiscard]] AppSettings defaultSettings();

}  // namespace ombrix
