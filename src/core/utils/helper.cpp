/*
 * Finds the program's folders through the platform layer, with a fallback when a lookup fails, and
 * offers small helpers for records and paths.
 */
#include "core/utils/helper.h"

#include <filesystem>

#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace ombrix::utils {

std::string GetAppDir() {
  if (auto cwd = platform::currentDirectory()) return *cwd;
  auto exe = platform::executablePath();
  if (!exe) return std::string(1, platform::kPathSeparator);
  std::string dir = platform::utf8String(std::filesystem::absolute(platform::utf8Path(*exe)).parent_path());
  // Only this fallback adds a trailing separator; joinPath accepts a folder with or without one.
  if (dir.empty() || dir.back() != platform::kPathSeparator) dir += platform::kPathSeparator;
  return dir;
}

std::string GetCurrentPath() {
  auto exe = platform::executablePath();
  if (!exe) return ".";
  std::string dir = platform::utf8String(platform::utf8Path(*exe).parent_path());
  return dir.empty() ? "." : dir;
}

std::map<std::string, std::string> StructToMap(const nlohmann::json& encoded) {
  std::map<std::string, std::string> out;
  if (!encoded.is_object()) return out;
  for (const auto& [key, value] : encoded.items()) {
    // Non-string members keep their key, so {"n": 5} gives "n" with empty text.
    out[key] = value.is_string() ? value.get<std::string>() : std::string();
  }
  return out;
}

std::string joinPath(const std::string& a, const std::string& b) {
  // An empty `a` adds no separator, which would otherwise make a relative `b` absolute.
  if (a.empty()) return b;
  if (a.back() == platform::kPathSeparator) return a + b;
  return a + platform::kPathSeparator + b;
}

}  // namespace ombrix::utils
