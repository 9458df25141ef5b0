/*
 * Turns manifest text into a VersionInfo in one pass: a parse that does not throw, then the text
 * members, then the version code. The first member of a wrong type ends the read with an error, so
 * a caller gets a whole record or none.
 */
#include "core/app/version_info.h"

#include <nlohmann/json.hpp>

#include "core/utils/json_fold.h"

namespace ombrix {

namespace {

using nlohmann::json;

// Leaves `out` as it was when the member is absent or null; nullopt means success here.
Status readText(const json& doc, const char* key, std::string& out) {
  const json* v = utils::findMemberFold(doc, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    return Error(std::string("json: cannot unmarshal ") + v->type_name() + " into field " + key +
                 " of type string");
  }
  out = v->get<std::string>();
  return std::nullopt;
}

}  // namespace

Result<VersionInfo> parseVersionInfo(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Error("invalid character in version manifest: not JSON");
  VersionInfo info;
  // The bare text `null` counts as an empty manifest, not an error.
  if (doc.is_null()) return info;
  if (!doc.is_object()) {
    return Error(std::string("json: cannot unmarshal ") + doc.type_name() + " into VersionInfo");
  }
  for (auto [key, field] : {std::pair{"version", &info.Version}, {"download_url", &info.DownloadURL},
                            {"file_size", &info.FileSize}, {"update_log", &info.UpdateLog},
                            {"release_date", &info.ReleaseDate},
                            {"min_support_version", &info.MinSupportVersion}}) {
    if (auto err = readText(doc, key, *field)) return *err;
  }
  if (const json* code = utils::findMemberFold(doc, "version_code"); code && !code->is_null()) {
    // The parser keeps non-negative integers as unsigned, so one past INT64_MAX must be refused
    // before get<int64_t>() would wrap it: 104 passes, 9223372036854775808 does not.
    bool integral = code->is_number_integer() &&
                    !(code->is_number_unsigned() && code->get<std::uint64_t>() > INT64_MAX);
    if (!integral) {
      return Error(std::string("json: cannot unmarshal ") + code->type_name() + " " + code->dump() +
                   " into field version_code of type int64");
    }
    info.VersionCode = code->get<std::int64_t>();
  }
  return info;
}

}  // namespace ombrix
