#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/detector/detector.h"
#include "core/detector/detector_host.h"
#include "core/scheduler/proxy_routes.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/doors.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A detector host of the tests' own: a streamer list, settings that can be changed while
// the detector runs, and a record of what the detector did to the registry. Data files
// go to a temporary folder.
class TestHost final : public DetectorHost {
 public:
  struct StatusEvent {
    std::string id;
    std::string status;
  };

  // The shortest interval that cycleInterval accepts unclamped, which keeps cycles short.
  TestHost() { settings_.DetectionInterval = 5; }

  std::vector<Streamer> streamers() override {
    std::lock_guard lock(mutex_);
    return streamers_;
  }
  AppSettings settings() override {
    std::lock_guard lock(mutex_);
    settingsReads_.push_back(std::chrono::steady_clock::now());
    return settings_;
  }
  config::DetectorSettings detectorSettings() override {
    std::lock_guard lock(mutex_);
    return detector_;
  }
  void updateStreamerInfo(const std::string& id, const std::string& name, const std::string&) override {
    std::lock_guard lock(mutex_);
    for (Streamer& s : streamers_) {
      if (s.ID == id && !name.empty()) s.Name = name;
    }
  }
  void updateStreamerStatus(const std::string& id, const std::string& status) override {
    std::lock_guard lock(mutex_);
    for (Streamer& s : streamers_) {
      if (s.ID == id) s.Status = status;
    }
    statusEvents_.push_back({id, status});
  }
  void emit(const std::string&, const nlohmann::json&) override {}
  void recordingStarted(const std::string& id, std::chrono::system_clock::time_point) override {
    std::lock_guard lock(mutex_);
    recordings_[id] = "recording";
    ++starts_[id];
  }
  void recordingEnded(const std::string& id, bool success) override {
    std::lock_guard lock(mutex_);
    recordings_[id] = success ? "completed" : "error";
  }
  browser::SharedBrowser* sharedBrowser() override { return nullptr; }
  scheduler::RequestBudget& budget() override { return routes_ ? routes_->first() : *budget_; }
  scheduler::ProxyRoutes* routes() override { return routes_.get(); }
  douyin::Doors* doors() override { return doors_; }
  std::string dataFolder() override { return data_.file("data"); }

  // Changes that the detector sees at its next read.
  void watch(std::vector<Streamer> list) {
    std::lock_guard lock(mutex_);
    streamers_ = std::move(list);
  }
  void setSettings(const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  void setInterval(std::int64_t seconds) {
    std::lock_guard lock(mutex_);
    settings_.DetectionInterval = seconds;
  }
  // Before the detector starts.
  void setBudget(scheduler::RequestBudget::Options options) {
    budget_ = std::make_unique<scheduler::RequestBudget>(options);
  }
  // Before the detector starts: ways to Douyin through these proxies, each with a budget
  // of `options`.
  void setProxies(const std::vector<config::ProxyAddress>& proxies, scheduler::RequestBudget::Options options) {
    routes_ = std::make_unique<scheduler::ProxyRoutes>(options);
    routes_->use(proxies);
  }
  // The JSON doors the checks ask first (none unless a test gives them).
  void setDoors(douyin::Doors* doors) { doors_ = doors; }
  void setDetector(config::DetectorSettings settings) {
    std::lock_guard lock(mutex_);
    detector_ = std::move(settings);
  }

  [[nodiscard]] std::vector<StatusEvent> statusEvents() {
    std::lock_guard lock(mutex_);
    return statusEvents_;
  }
  [[nodiscard]] std::vector<std::string> statusesOf(const std::string& id) {
    std::vector<std::string> out;
    // Takes its copy through statusEvents(), which locks mutex_ itself. Locking here as well would
    // deadlock, as std::mutex is not recursive.
    for (const auto& e : statusEvents()) {
      if (e.id == id) out.push_back(e.status);
    }
    return out;
  }
  [[nodiscard]] std::string statusOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const Streamer& s : streamers_) {
      if (s.ID == id) return s.Status;
    }
    // Empty text also when the id is not in the list.
    return {};
  }
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> settingsReads() {
    std::lock_guard lock(mutex_);
    return settingsReads_;
  }
  // Recording attempts begun for `id` (ffmpeg about to start), and the state of the last.
  [[nodiscard]] int recordingsStarted(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = starts_.find(id);
    return it == starts_.end() ? 0 : it->second;
  }
  [[nodiscard]] std::string recordingOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = recordings_.find(id);
    return it == recordings_.end() ? std::string() : it->second;
  }
  // Lies inside dataFolder(), so the two paths must change together.
  [[nodiscard]] std::string roomsFile() const { return data_.file("data/rooms.json"); }

 private:
  TempDir data_;
  std::mutex mutex_;
  std::vector<Streamer> streamers_;
  AppSettings settings_ = defaultSettings();
  config::DetectorSettings detector_;
  std::vector<StatusEvent> statusEvents_;
  std::vector<std::chrono::steady_clock::time_point> settingsReads_;
  std::map<std::string, std::string> recordings_;
  douyin::Doors* doors_ = nullptr;
  std::map<std::string, int> starts_;
  // No rate and no cap unless a test sets them: the tests' own cadences rule.
  std::unique_ptr<scheduler::ProxyRoutes> routes_;
  std::unique_ptr<scheduler::RequestBudget> budget_ =
      std::make_unique<scheduler::RequestBudget>(scheduler::RequestBudget::Options{.perSecond = 0, .readsInFlight = 0});
};

}  // namespace ombrix::test
