/*
 * Registers the program's metrics once, at construction, and keeps a reference to each so that
 * callers update a figure directly, without looking it up by name. The references point into
 * objects the registry member owns, so they are valid only as long as this struct, which cannot be
 * copied. Single metrics show a zero sample from the start, while a labelled family shows samples
 * only for label values that with() has already been asked for.
 */
#include "core/metrics/program_metrics.h"

namespace ombrix::metrics {

// Members are initialised in the order the header declares them, whatever the order here: registry
// has to come first because the other initialisers call it, and goLive after goLiveToFirstByte,
// which it is given. That order is also the order of the rendered output. The registry does not
// look for a name already in use, so a repeated name would be rendered as two separate metrics.
ProgramMetrics::ProgramMetrics()
    : streamersWatched(registry.gauge("ombrix_streamers_watched", "Streamers whose watch is running.")),
      streamersLive(registry.gauge("ombrix_streamers_live", "Streamers the last check saw live.")),
      streamersRecording(registry.gauge("ombrix_streamers_recording", "Streamers being recorded now.")),
      recordedBytes(registry.counter("ombrix_recorded_bytes_total", "Bytes the recordings wrote to disk.")),
      recordingsStarted(registry.counter("ombrix_recordings_started_total", "Recordings whose ffmpeg was started.")),
      recordingsFinished(
          registry.counter("ombrix_recordings_finished_total", "Recordings that ended with their file finished.")),
      recordingsFailed(registry.counter("ombrix_recordings_failed_total",
                                        "Recordings that ended in an error or could not start.")),
      checks(registry.counterFamily("ombrix_checks_total",
                                    "Checks of a streamer, by the door that told its state and how it went.",
                                    {"door", "result"})),
      pageRequests(registry.counter("ombrix_page_requests_total",
                                    "Requests to Douyin's pages the request budget counted.")),
      pageRequestRate(
          registry.gauge("ombrix_page_request_rate", "Page requests per second the request budget allows (0: no limit).")),
      requestPauses(registry.counter("ombrix_request_pauses_total",
                                     "Pauses of every page request after Douyin blocked reads.")),
      requestPaused(registry.gauge("ombrix_request_paused", "1 while such a pause is under way.")),
      proxyRequests(registry.counterFamily("ombrix_proxy_requests_total",
                                           "Requests to Douyin counted by one proxy address's budget.", {"proxy"})),
      proxyRequestRate(registry.gaugeFamily("ombrix_proxy_request_rate",
                                            "Requests per second one proxy address's budget allows.", {"proxy"})),
      proxyPauseLeft(registry.gaugeFamily(
          "ombrix_proxy_pause_seconds", "Seconds left of one proxy address's pause after blocked reads (0: none).",
          {"proxy"})),
      goLiveToFirstByte(registry.histogram(
          "ombrix_go_live_to_first_byte_seconds",
          "From the check that first saw a streamer live to its recording's first bytes on disk.",
          {1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120, 180, 300, 600})),
      browserRenders(registry.counter("ombrix_browser_renders_total", "Pages the shared browser rendered.")),
      browserRenderCpu(registry.counter("ombrix_browser_render_cpu_seconds_total",
                                        "CPU time the shared browser's processes spent, measured at its renders.")),
      saveFreeBytes(registry.gauge("ombrix_save_path_free_bytes", "Free bytes on the volume of the save path.")),
      goLive(goLiveToFirstByte) {}

// The values go in the order of the label names given at registration, door and then result. An
// empty door with "blocked" counts under door="none", result="blocked". Each new pair adds a child
// that stays for the life of the family, so both arguments should come from a small fixed set.
void ProgramMetrics::countCheck(const std::string& door, const std::string& result) {
  checks.with({door.empty() ? "none" : door, result}).add();
}

}  // namespace ombrix::metrics
