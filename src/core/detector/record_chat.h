#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/chat/chat_recorder.h"
#include "core/config/config.h"
#include "core/detector/detector_host.h"
#include "core/service/douyin/room_info.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// The chat of one recording attempt, beside its runs: written beside the output when
// [recording] chat is on, a shared browser is at hand and the room's page is known. Its
// word that the broadcast ended stops the runs, as the worker's own end does (ffmpeg is
// asked to finish its file).
class RecordChat {
 public:
  struct Place {
    std::string outputPath;  // the attempt's output (the slices' pattern in segment mode)
    std::int64_t sliceSeconds = 0;
    std::chrono::system_clock::time_point start;
  };

  // `streamerId`: whose card shows the viewers the chat tells.
  RecordChat(DetectorHost& host, const config::RecordingSettings& recording, const chat::ChatTimes& times,
             const douyin::StreamInfo& stream, const std::string& streamerId, const Place& place,
             const utils::CancelToken& cancel);

  // What the runs stop on: the worker's token, and the broadcast's end.
  [[nodiscard]] const utils::CancelToken& runToken() const { return runs_; }
  [[nodiscard]] bool broadcastEnded() const { return recorder_ && recorder_->ended(); }

 private:
  utils::CancelToken runs_;
  std::unique_ptr<chat::ChatRecorder> recorder_;  // none: no chat
};

}  // namespace ombrix
