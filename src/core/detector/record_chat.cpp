#include "core/detector/record_chat.h"

#include "core/utils/web_link.h"

namespace ombrix {

RecordChat::RecordChat(DetectorHost& host, const config::RecordingSettings& recording,
                       const chat::ChatTimes& times, const douyin::StreamInfo& stream,
                       const std::string& streamerId, const Place& place, const utils::CancelToken& cancel)
    : runs_(cancel.child()) {
  browser::SharedBrowser* browser = host.sharedBrowser();
  if (!recording.chat || !browser || !utils::isWebLink(stream.RoomURL)) return;
  chat::ChatRecordingOptions options;
  options.roomUrl = stream.RoomURL;
  options.outputPath = place.outputPath;
  options.sliceSeconds = place.sliceSeconds;
  options.start = place.start;
  options.times = times;
  // Cancelling a token takes no lock: safe on the chat's thread.
  options.onEnd = [runs = runs_] { runs.cancel(); };
  options.onViewers = [&host, streamerId](std::uint64_t viewers) { host.recordingViewers(streamerId, viewers); };
  recorder_ = std::make_unique<chat::ChatRecorder>(*browser, std::move(options));
}

}  // namespace ombrix
