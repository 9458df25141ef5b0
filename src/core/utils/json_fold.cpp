/*
 * Looks up a member of a JSON object by name, falling back from an exact match to one that ignores
 * ASCII case.
 */
#include "core/utils/json_fold.h"

namespace ombrix::utils {

namespace {

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

const nlohmann::json* findMemberFold(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &*exact;
  const nlohmann::json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // No break, so the last match in key order wins: looking up "id" among "ID" and "Id" finds
    // "Id".
    if (asciiEqualFold(it.key(), key)) found = &*it;
  }
  return found;
}

}  // namespace ombrix::utils
