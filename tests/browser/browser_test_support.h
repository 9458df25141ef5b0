/*
 * Lets a test read back what the process-wide log received, by adding its own sink to the shared
 * logger, searching a snapshot of the collected messages by substring, and cutting a browser's
 * profile folder out of its launch line.
 */
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/logger.h"
#include "support/process_tree.h"

namespace ombrix::test {

// Collects the messages of the process-wide log while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { log::logger().sinks().push_back(sink_); }
  ~LogCapture() {
    auto& sinks = log::logger().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // A copy would share the sink, and the first destructor to run would detach it for both.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->linesMutex);
    return sink_->lines;
  }
  [[nodiscard]] int count(const std::string& part) const {
    auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  [[nodiscard]] std::string first(const std::string& part) const {
    for (const std::string& l : lines()) {
      if (l.find(part) != std::string::npos) return l;
    }
    return {};
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    // A second mutex, because lines() runs outside the sink and cannot take the one base_sink
    // holds during sink_it_.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(linesMutex);
      // The payload is a view that lasts only for this call, so its bytes are copied.
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

// The profile folder the browser launch line of the log names ("配置目录 <path>)").
inline std::string profileDirFromLog(const LogCapture& log) {
  std::string line = log.first("🌐 启动浏览器");
  const std::string marker = "配置目录 ";
  auto at = line.find(marker);
  if (at == std::string::npos) return {};
  std::string rest = line.substr(at + marker.size());
  // Cutting at the last ')' keeps one inside the path: "配置目录 /tmp/a(1))" gives "/tmp/a(1)".
  return rest.substr(0, rest.rfind(')'));
}

}  // namespace ombrix::test
