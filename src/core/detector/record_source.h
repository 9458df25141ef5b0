#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/detector/stream_check.h"
#include "core/service/douyin/room_info.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// The two kinds of address a live room offers for one quality.
enum class StreamKind { kHls, kFlv };

[[nodiscard]] const char* streamKindName(StreamKind kind);  // "HLS", "FLV"

struct RecordSource {
  StreamKind kind = StreamKind::kHls;
  std::string url;
};

// Where one recording attempt records from.
struct RecordSources {
  RecordSource first;                 // what ffmpeg starts on
  std::optional<RecordSource> other;  // the other kind, when the room gave one
};

// A run that failed this soon without writing anything met an address that does not
// work, not a broadcast that broke off: the attempt tries the other kind once.
inline constexpr double kSwitchSourceWithinSeconds = 5;

// Picks the source of an attempt from the addresses of this cycle's room read (never
// from an earlier one, and whatever their `expire` parameter says): the HLS address
// (`RecordURL`) when checkHlsPlaylist finds it answering within `budget`; otherwise the
// FLV address of the same quality (`FlvURL`), with one log line. Without an FLV address
// the HLS address stays first whatever the check said, so that ffmpeg's own error
// explains the failure. A check cut short by `cancel` changes nothing. Blocks for the
// check; holds no lock. (Only while a pause holds the page reads does a recording go on
// from the address it was reading, which doRecord is then given.)
[[nodiscard]] RecordSources chooseRecordSources(const douyin::StreamInfo& stream, const utils::CancelToken& cancel,
                                                std::chrono::milliseconds budget = kHlsCheckBudget);

}  // namespace ombrix
