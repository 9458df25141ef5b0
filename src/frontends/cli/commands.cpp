#include "frontends/cli/commands.h"

#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/detector/watch_probe.h"

namespace ombrix::cli {

namespace {

// Names may be cut inside a UTF-8 character (a long text is cut by bytes): bad bytes
// become U+FFFD, as on the page and in the data file, rather than ending the command.
void print(const nlohmann::ordered_json& answer) {
  std::string text = answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int resolveCommand(App& app, const std::string& text) {
  app.startup(nullptr);
  Result<Streamer> resolved = [&] {
    std::unique_lock lock(app.mutex);
    return app.resolveNewStreamer(text);
  }();
  if (!resolved) {
    print({{"error", resolved.error().message()}});
    return 1;
  }
  if (resolved->ID.empty()) {
    print({{"error", "没有找到可添加的链接"}});
    return 1;
  }
  print({{"url", resolved->URL}, {"name", resolved->Name}, {"platform", resolved->Platform}});
  return 0;
}

int probeCommand(App& app, const std::string& link) {
  app.startup(nullptr);
  WatchProbeOptions options;
  options.recordQuality = app.GetSettings().RecordQuality;  // the addresses a recording would take
  // The doors a check would take: the JSON doors and the pages over HTTP first, unless
  // room_probe says the browser.
  if (config::current()->detector.roomProbe == config::DetectorSettings::RoomProbe::kHttpFirst) {
    options.roomProbe = RoomProbe::kHttpFirst;
    options.doors = &app.doors();
    options.budget = &app.budget();
  }
  WatchProbe probe = probeStreamer(link, {}, options);
  nlohmann::ordered_json answer = {{"live", probe.outcome == WatchProbe::Outcome::kLive},
                                   {"anchor_name", probe.anchorName.empty() ? probe.nickname : probe.anchorName},
                                   {"room_id", probe.roomId},
                                   {"record_url", probe.stream.RecordURL},
                                   {"flv_url", probe.stream.FlvURL},
                                   {"door", probe.door}};
  if (probe.outcome == WatchProbe::Outcome::kNoData) {
    answer["error"] = "无法读取直播间数据（详见日志）";
    print(answer);
    return 1;
  }
  print(answer);
  return 0;
}

}  // namespace ombrix::cli
