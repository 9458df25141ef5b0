#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix::douyin {

// Stream addresses by quality, best first; empty text means no address.
struct QualityUrls {
  std::string FULL_HD1;
  std::string HD1;
  std::string SD1;
  std::string SD2;
};

struct StreamUrls {
  QualityUrls FlvPullUrl;
  std::string HlsPullUrl;
  QualityUrls HlsPullUrlMap;
};

struct LiveRoom {
  std::int64_t Status = 0;  // 2 means live
  std::string StatusStr;
  StreamUrls StreamUrl;
  std::string Title;
  std::string IdStr;  // the broadcast's id, when the state tells it
};

struct RoomInfoData {
  LiveRoom Room;
  std::string WebRid;  // the room's number in live-room links, beside the room in the state
};

// The part of a live room's state that the recorder uses.
struct DouyinRoomInfo {
  std::string AnchorName;
  std::string RealURL;
  RoomInfoData RoomInfo;
  // The sec_uid of the user the room belongs to, when the state names one: a room read at
  // a user's 抖音号 is theirs only when it names them.
  std::string OwnerSecUid;
  nlohmann::json Store;  // kept as found, not used
};

// What the recorder is handed: whether the room is live and which address to record.
struct StreamInfo {
  std::string AnchorName;
  bool IsLive = false;
  std::string M3u8URL;
  std::string FlvURL;
  std::string RecordURL;  // always the HLS address; the recorder takes FlvURL when it does not answer
  std::string RoomURL;    // the live-room page read (its chat is read there)
};

// Position of a quality name in the key order FULL_HD1, HD1, SD1, SD2; -1 when unknown.
[[nodiscard]] int qualityPosition(const std::string& qualityName);

// Fills a record from JSON the way a lenient decoder would: names matched regardless of
// letter case, unknown members ignored, members of another type left empty. Text that
// is not valid JSON fills nothing.
[[nodiscard]] DouyinRoomInfo decodeRoomInfo(const std::string& jsonText);
// The same on a document already parsed.
[[nodiscard]] DouyinRoomInfo decodeRoomDocument(const nlohmann::json& doc);

// The quality record as a map from key to address (for logs and diagnostics).
[[nodiscard]] nlohmann::ordered_json toJson(const QualityUrls& urls);

}  // namespace ombrix::douyin
