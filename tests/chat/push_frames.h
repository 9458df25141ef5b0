#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::test {

// One message of a push frame: its kind's name and its encoded body.
struct TestPushMessage {
  std::string method;
  std::string payload;
  std::int64_t msgId = 0;
};

[[nodiscard]] TestPushMessage chatMessage(std::uint64_t userId, const std::string& nickname,
                                          const std::string& content, std::uint64_t createTime = 0);
[[nodiscard]] TestPushMessage giftMessage(std::uint64_t userId, const std::string& nickname,
                                          const std::string& giftName, std::uint64_t repeatCount);
[[nodiscard]] TestPushMessage memberMessage(std::uint64_t userId, const std::string& nickname);
[[nodiscard]] TestPushMessage likeMessage(std::uint64_t userId, const std::string& nickname, std::uint64_t count);
[[nodiscard]] TestPushMessage viewersMessage(std::int64_t total);
[[nodiscard]] TestPushMessage controlMessage(int status);
// A kind the reader does not know, with some body.
[[nodiscard]] TestPushMessage otherMessage(const std::string& method);

struct FrameOptions {
  std::uint64_t logId = 1;
  bool needAck = false;
  std::string internalExt = "internal_src:dim|wss_push_room_id:1";
  bool gzip = true;
};

// A "msg" frame carrying `messages` as the channel sends it: the Response gzipped.
[[nodiscard]] std::string pushFrame(const std::vector<TestPushMessage>& messages, const FrameOptions& options = {});
// A frame of another payload type ("hb", "ack") with a raw payload.
[[nodiscard]] std::string plainFrame(const std::string& payloadType, const std::string& payload = {});
// gzip of `bytes`.
[[nodiscard]] std::string gzipBytes(std::string_view bytes);

}  // namespace ombrix::test
