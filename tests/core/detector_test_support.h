#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_names.h"
#include "platform/environment.h"
#include "browser/browser_test_support.h"
#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "support/event_capture.h"
#include "support/temp_dir.h"

namespace ombrix::test {

using namespace std::chrono_literals;

// Polls `done` until it holds or `bound` passes. The bound only keeps a broken run from
// hanging; nothing depends on how soon the condition comes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An App in a fresh working directory (where NewDetector looks for ffmpeg), recording
// under a save root of its own, with a shell that captures the events.
class DetectorHarness {
 public:
  struct Options {
    bool fakeFfmpeg = false;  // put the stand-in program in the working directory as "ffmpeg"
    std::filesystem::path ffmpeg;  // when set, this program instead
  };

  explicit DetectorHarness(Options options) : cwd_(work_.path()) {
    log::setEchoToStdout(false);
    if (options.fakeFfmpeg || !options.ffmpeg.empty()) {
      std::filesystem::copy_file(options.ffmpeg.empty() ? std::filesystem::path(OMBRIX_FAKE_FFMPEG) : options.ffmpeg,
                                 work_.file(platform::kFfmpegProgramName));
    }
    storage_ = std::make_unique<Storage>(work_.file("data/streamers.json"));
    app_ = std::make_unique<App>(*storage_);
    app_->ctx.store(shell_);
  }
  ~DetectorHarness() { app_.reset(); }  // joins the detector's threads first

  void settings(std::int64_t sliceDuration, const std::string& format) {
    AppSettings s = defaultSettings();
    s.SavePath = saveRoot_.str();
    s.SliceDuration = sliceDuration;
    s.RecordFormat = format;
    ASSERT_FALSE(app_->UpdateSettings(s));
  }

  [[nodiscard]] App& app() { return *app_; }
  [[nodiscard]] Detector& detector() { return *app_->detector; }
  [[nodiscard]] EventCapture& shell() { return *shell_; }
  [[nodiscard]] const TempDir& work() const { return work_; }
  [[nodiscard]] const TempDir& saveRoot() const { return saveRoot_; }
  [[nodiscard]] LogCapture& log() { return log_; }

  // The entry's status, or empty text when there is none.
  [[nodiscard]] std::string statusOf(const std::string& id) {
    auto info = app_->GetRecordingInfo(id);
    return info ? info->Status : std::string();
  }

  // File names in a folder, sorted.
  [[nodiscard]] static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  TempDir work_;
  ScopedWorkingDir cwd_;
  TempDir saveRoot_;
  LogCapture log_;
  std::shared_ptr<EventCapture> shell_ = std::make_shared<EventCapture>();
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<App> app_;
};

inline Streamer streamerRecord(const std::string& id, const std::string& name, const std::string& url,
                               const std::string& strategy = "auto") {
  Streamer s;
  s.ID = id;
  s.Name = name;
  s.URL = url;
  s.Platform = "douyin";
  s.Status = "undetected";
  s.RecordStrategy = strategy;
  s.RecordMode = "video";
  return s;
}

inline douyin::StreamInfo liveStream(const std::string& anchor, const std::string& url) {
  douyin::StreamInfo s;
  s.AnchorName = anchor;
  s.IsLive = true;
  s.M3u8URL = url;
  s.RecordURL = url;
  return s;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    platform::setEnvironmentVariable(name_, value);
  }
  ~ScopedEnv() {
    if (old_) {
      platform::setEnvironmentVariable(name_, *old_);
    } else {
      platform::unsetEnvironmentVariable(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace ombrix::test
