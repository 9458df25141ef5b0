#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/records.h"

namespace ombrix {

// The data file's exact form: members in table order, two-space indent, "<", ">", "&",
// U+2028 and U+2029 escaped, other non-ASCII as is, no line feed at the end.
[[nodiscard]] std::string serializeStorageData(const StorageData& data);

// Reads a data file: keys matched regardless of letter case (an exact match preferred),
// unknown members ignored, null and missing members left empty, a value of the wrong
// JSON type failing the whole read.
[[nodiscard]] Result<StorageData> parseStorageData(const std::string& text);

// The same rules for one record travelling alone (the bridge's arguments), except that
// a null number is 0 and a null text empty, as a page sends for an empty field. The
// settings start from `base`: members that `j` leaves out keep its values.
[[nodiscard]] Result<Streamer> streamerFromJson(const nlohmann::json& j);
[[nodiscard]] Result<AppSettings> settingsFromJson(const nlohmann::json& j, AppSettings base = {});

// The text of the startDetection member: "resume", "always" or "never"; none for any
// other text.
[[nodiscard]] std::string_view detectionAtStartText(DetectionAtStart value);
[[nodiscard]] std::optional<DetectionAtStart> detectionAtStartFromText(std::string_view text);

// Record → JSON object with the data file's keys, in table order (a streamer's own
// recording settings only when set).
[[nodiscard]] nlohmann::ordered_json toJson(const Streamer& s);
[[nodiscard]] nlohmann::ordered_json toJson(const AppSettings& s);

}  // namespace ombrix
