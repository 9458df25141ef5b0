/*
 * Turns a streamer's name into a folder name; the dots-and-spaces test runs after the replacement,
 * so "?." becomes "_." and is kept.
 */
#include "core/naming/folder_names.h"

#include <string_view>

namespace ombrix {

bool onlyDotsAndSpaces(const std::string& name) {
  return !name.empty() && name.find_first_not_of(". ") == std::string::npos;
}

std::string streamerFolderName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (std::string_view("\\/:*?\"<>|&").find(c) != std::string_view::npos) c = '_';
  }
  if (onlyDotsAndSpaces(out)) return kFallbackRecordFolder;
  return out;
}

}  // namespace ombrix
