#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix::utils {

// The working directory: holds config.ini, the data folder and a local ffmpeg. When it
// cannot be determined, the program file's folder with a trailing separator.
[[nodiscard]] std::string GetAppDir();

// The exe directory: the folder of the running program file (logs, default save path);
// "." when the program path cannot be determined.
[[nodiscard]] std::string GetCurrentPath();

// A record (anything with a JSON encoding) as a map from member name to text; members
// that are not JSON strings map to empty text; errors give an empty map.
[[nodiscard]] std::map<std::string, std::string> StructToMap(const nlohmann::json& encoded);

template <class T>
[[nodiscard]] std::map<std::string, std::string> StructToMap(const T& record) {
  try {
    return StructToMap(nlohmann::json(record));
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

// Joins path elements with the OS separator.
[[nodiscard]] std::string joinPath(const std::string& a, const std::string& b);

}  // namespace ombrix::utils
