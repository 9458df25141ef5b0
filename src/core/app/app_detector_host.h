#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/detector/detector_host.h"

namespace ombrix {

class App;

// The application object as the detector sees it: its registry, settings, recordings
// table and shell, and the services it shares with the detector (the page-request
// request budget, the shared browser). Owned by the App and outlives its detector.
class AppDetectorHost final : public DetectorHost {
 public:
  explicit AppDetectorHost(App& app);

  [[nodiscard]] std::vector<Streamer> streamers() override;
  [[nodiscard]] AppSettings settings() override;
  [[nodiscard]] config::DetectorSettings detectorSettings() override;
  void updateStreamerInfo(const std::string& id, const std::string& name,
                          const std::string& avatar) override;
  void updateStreamerStatus(const std::string& id, const std::string& status) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void recordingStarted(const std::string& id, std::chrono::system_clock::time_point start) override;
  void recordingEnded(const std::string& id, bool success) override;
  void recordingFailed(const std::string& id, const std::string& reason,
                       std::chrono::system_clock::time_point retryAt) override;
  void recordingViewers(const std::string& id, std::uint64_t viewers) override;
  void recordingEvent(const notify::RecordingEvent& event) override;
  void diskLow(const std::string& path, std::int64_t bytesRequired) override;
  void keepRoom(const std::string& saveRoot) override;
  bool makeRoom(const std::string& saveRoot, std::int64_t bytes) override;
  [[nodiscard]] bool mayRecord(const std::string& id) override;
  void checkFinished(const std::string& id, const std::string& failure) override;
  [[nodiscard]] browser::SharedBrowser* sharedBrowser() override;
  [[nodiscard]] scheduler::RequestBudget& budget() override;
  [[nodiscard]] scheduler::ProxyRoutes* routes() override;
  [[nodiscard]] douyin::Doors* doors() override;
  [[nodiscard]] metrics::ProgramMetrics* metrics() override;
  [[nodiscard]] std::string dataFolder() override;

  // Takes the page-request rate of the current configuration (after config.ini was read).
  void applyConfig();

 private:
  App& app_;
};

}  // namespace ombrix
