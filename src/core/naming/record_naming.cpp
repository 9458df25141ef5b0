#include "core/naming/record_naming.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/naming/folder_names.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "core/utils/time_format.h"

namespace ombrix {

namespace {

// Decodes one UTF-8 sequence at `at`, strictly (no overlong forms, no surrogates, nothing
// above U+10FFFF). On failure one byte is consumed, as a decoder that yields U+FFFD for a
// bad byte does.
std::optional<char32_t> decodeOne(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return cp;
}

bool kept(char32_t cp) {
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0x4E00 && cp <= 0x9FA5) || cp == 0xFF08 ||
         cp == 0xFF09;
}

}  // namespace

std::string recordSaveRoot(const AppSettings& settings) {
  if (!settings.SavePath.empty()) return settings.SavePath;
  return utils::defaultVideoDirectory();
}

std::string recordName(const std::string& anchorName) {
  std::string replaced = anchorName;
  for (char& c : replaced) {
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  std::string out;
  for (std::size_t at = 0; at < replaced.size();) {
    std::size_t start = at;
    std::optional<char32_t> cp = decodeOne(replaced, at);
    if (cp && kept(*cp)) out.append(replaced, start, at - start);
  }
  // "." or ".." as a folder name would put the recording in the save root or above it.
  if (out.empty() || onlyDotsAndSpaces(out)) return kFallbackRecordFolder;
  return out;
}

std::string recordStartStamp(std::chrono::system_clock::time_point when) {
  return utils::formatLocalTime(when, "%Y-%m-%d_%H-%M-%S");
}

std::string recordFileStem(const std::string& name, const std::string& stamp, int copy) {
  std::string stem = name + "_" + stamp;
  if (copy > 1) stem += "_" + std::to_string(copy);
  return stem;
}

std::string recordFileName(const std::string& name, const std::string& stamp,
                           const std::string& format, bool segmented, int copy) {
  return recordFileStem(name, stamp, copy) + (segmented ? "_%03d." : ".") +
         // An empty format (settings saved without one) gets the page's default extension.
         (format.empty() ? "ts" : format);
}

std::string escapeSegmentTemplate(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace ombrix
