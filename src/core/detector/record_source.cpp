/*
 * Orders a room's two stream addresses for one recording attempt. HLS is preferred and its
 * playlist is probed only when there is an address; FLV leads when HLS is absent or fails the
 * probe.
 */
#include "core/detector/record_source.h"

#include "core/log/logger.h"
#include "core/log/shown.h"

namespace ombrix {

const char* streamKindName(StreamKind kind) { return kind == StreamKind::kHls ? "HLS" : "FLV"; }

RecordSources chooseRecordSources(const douyin::StreamInfo& stream, const utils::CancelToken& cancel,
                                  std::chrono::milliseconds budget) {
  const RecordSource hls{StreamKind::kHls, stream.RecordURL};
  const RecordSource flv{StreamKind::kFlv, stream.FlvURL};
  if (hls.url.empty()) {
    if (flv.url.empty()) return {hls, std::nullopt};  // nothing to record: the caller refuses it
    OLOG("⚠️ HLS地址不可用，改用FLV录制: 没有HLS地址");
    return {flv, std::nullopt};
  }
  const std::optional<RecordSource> other = flv.url.empty() ? std::nullopt : std::optional(flv);

  const HlsCheck check = checkHlsPlaylist(hls.url, cancel, budget);
  // A cancelled check proves nothing about the address, so it must not demote HLS.
  if (check.ok || check.cancelled) return {hls, other};
  if (!other) {
    OLOG("⚠️ HLS地址不可用，且没有FLV地址，仍使用HLS录制: {} ({})", check.reason, log::shown(hls.url));
    return {hls, std::nullopt};
  }
  OLOG("⚠️ HLS地址不可用，改用FLV录制: {} ({})", check.reason, log::shown(hls.url));
  // HLS stays as the alternative despite the failed check, so the attempt can still switch to it
  // if FLV fails at once.
  return {flv, hls};
}

}  // namespace ombrix
