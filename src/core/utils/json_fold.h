#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrix::utils {

// The member of `object` named `key`: an exact match first, else one whose name differs
// only in ASCII letter case; nullptr when there is none (or `object` is no object).
[[nodiscard]] const nlohmann::json* findMemberFold(const nlohmann::json& object, std::string_view key);

}  // namespace ombrix::utils
