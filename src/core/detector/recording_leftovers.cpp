/*
 * Searches the record folders for files a killed run left behind and sorts them into unfinished
 * rewrites and recordings still in MPEG-TS. A file has to pass the name check first, then the age
 * and held check, and a recording also the content check, so files are opened only when their name
 * and age already fit. The same age and held check serves stillLeftOver, to be asked again just
 * before a leftover is touched.
 */
#include "core/detector/recording_leftovers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <tuple>

#include <re2/re2.h>

#include "core/detector/record_output.h"
#include "core/utils/helper.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempSuffix = ".part";

bool writtenBeforeAndFree(const std::string& path, fs::file_time_type writtenBefore) {
  // symlink_status looks at the entry itself, so a link to a recording is not a regular file here
  // and is refused. Any error also counts as not free.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(platform::utf8Path(path), ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto written = fs::last_write_time(platform::utf8Path(path), ec);
  if (ec || written >= writtenBefore) return false;
  return !isRecordOutputHeld(path);
}

}  // namespace

std::optional<std::string> singleRecordingFormat(const std::string& folderName, const std::string& fileName) {
  // The name must go on past "<folder>_", which keeps the substr below in range. The folder name
  // is compared as plain text because it may hold characters that mean something in a pattern.
  if (folderName.empty() || fileName.size() <= folderName.size() + 1 ||
      fileName.compare(0, folderName.size(), folderName) != 0 || fileName[folderName.size()] != '_') {
    return std::nullopt;
  }
  // For folder "abc", "abc_2024-01-02_03-04-05_1.FLV" matches and gives "flv" after lowering; the
  // extension is the only group captured.
  static const RE2 kRest(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(?:_\d+)?\.((?i:mp4|flv)))");
  std::string format;
  if (!RE2::FullMatch(fileName.substr(folderName.size() + 1), kRest, &format)) return std::nullopt;
  std::transform(format.begin(), format.end(), format.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return format;
}

bool holdsTransportStream(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 377 bytes reach just to the third sync byte, at offset 376. A shorter file fails the read and
  // counts as no transport stream.
  std::array<char, 188 * 2 + 1> head{};
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  return head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47;
}

std::vector<Leftover> findLeftovers(const std::string& saveRoot, fs::file_time_type writtenBefore) {
  std::vector<Leftover> out;
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(platform::utf8Path(saveRoot), ec)) {
    std::error_code folderError;
    if (folder.is_symlink(folderError) || !folder.is_directory(folderError)) continue;
    const std::string folderName = platform::utf8String(folder.path().filename());
    // Built as the recorder builds its paths, so that the held paths compare equal.
    const std::string folderPath = utils::joinPath(saveRoot, folderName);
    for (const auto& entry : fs::directory_iterator(folder.path(), folderError)) {
      const std::string name = platform::utf8String(entry.path().filename());
      const std::string path = utils::joinPath(folderPath, name);
      const bool temp = name.size() > kTempSuffix.size() && name.ends_with(kTempSuffix);
      const std::string recording = temp ? name.substr(0, name.size() - kTempSuffix.size()) : name;
      const std::optional<std::string> format = singleRecordingFormat(folderName, recording);
      if (!format || !writtenBeforeAndFree(path, writtenBefore)) continue;
      if (temp) {
        out.push_back({Leftover::Kind::kRewriteTemp, path, *format});
      } else if (holdsTransportStream(platform::utf8Path(path))) {
        out.push_back({Leftover::Kind::kTransportStream, path, *format});
      }
    }
  }
  // Temporary files first: a rewrite of a recording writes its own temporary file anew.
  std::sort(out.begin(), out.end(), [](const Leftover& a, const Leftover& b) {
    // The kind compares by its order in the enum, so kRewriteTemp has to stay declared before
    // kTransportStream.
    return std::tie(a.kind, a.path) < std::tie(b.kind, b.path);
  });
  return out;
}

bool stillLeftOver(const Leftover& leftover, fs::file_time_type writtenBefore) {
  return writtenBeforeAndFree(leftover.path, writtenBefore);
}

}  // namespace ombrix
