#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "core/service/douyin/doors/door.h"

namespace ombrix::douyin::door_json {

// The JSON document of a door's HTTP answer, or the verdict on an answer that is none:
// 403/444 and a captcha page are Douyin blocking the reader; an empty body or a page
// where JSON was expected is the plain form of the request refused; any other status
// or text is a shape we do not read.
struct Parsed {
  std::optional<nlohmann::json> doc;
  DoorAnswer refusal;  // when there is no doc
};
[[nodiscard]] Parsed parse(int status, const std::string& body, const http::Failure& failure);

// The answer's `status_code` when it is not 0 (success): 30003 a broadcast that has
// ended, 4001038 an unknown or hidden room, 10037 a missing cookie, 10011 and every other
// code a request we do not make right. nullopt for 0; a missing code is 0.
[[nodiscard]] std::optional<DoorAnswer> statusCodeVerdict(const nlohmann::json& doc);
// 30003 alone: the broadcast has ended.
[[nodiscard]] bool saysEnded(const nlohmann::json& doc);

// A member of an object as text ("" when absent or of another type; numbers are written
// out, as ids sometimes come as numbers).
[[nodiscard]] std::string text(const nlohmann::json& obj, const char* key);
// A member as an integer (`fallback` when absent or not a whole number; text of digits counts).
[[nodiscard]] long long integer(const nlohmann::json& obj, const char* key, long long fallback);
// A member that is an object, else null.
[[nodiscard]] const nlohmann::json* object(const nlohmann::json& obj, const char* key);

// The stream addresses of a `stream_url` object: flv_pull_url and hls_pull_url_map by
// quality, and where those leave a quality empty, the `stream_data` text of
// live_core_sdk_data.pull_data (origin is FULL_HD1 (原画), hd HD1, ld SD1, sd SD2, as
// the maps of the same answers pair them).
[[nodiscard]] StreamUrls streamUrls(const nlohmann::json& streamUrl);

[[nodiscard]] DoorAnswer verdict(DoorAnswer::Verdict verdict, std::string why);

}  // namespace ombrix::douyin::door_json
