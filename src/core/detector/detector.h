#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

namespace ombrix {

class App;

// Watches streamers and records them. One per App, created stopped.
class Detector {
 public:
  [[nodiscard]] const std::string& ffmpegPath() const { return ffmpegPath_; }
  [[nodiscard]] bool isRunning() const;

 private:
  friend std::unique_ptr<Detector> NewDetector(App& app);
  explicit Detector(App& app, std::string ffmpegPath) : app_(app), ffmpegPath_(std::move(ffmpegPath)) {}

  [[maybe_unused]] App& app_;
  const std::string ffmpegPath_;
  mutable std::shared_mutex mutex_;
  bool isRunning_ = false;
};

// Chooses ffmpeg: the one in the working directory, else the bare name looked up on the
// search path when a recording starts. Logs the choice.
[[nodiscard]] std::unique_ptr<Detector> NewDetector(App& app);

}  // namespace ombrix
