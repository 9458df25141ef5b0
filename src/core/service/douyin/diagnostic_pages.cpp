#include "core/service/douyin/diagnostic_pages.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log/logger.h"
#include "core/service/douyin/user_page_patterns.h"
#include "core/utils/helper.h"
#include "platform/file.h"

namespace ombrix::douyin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "debug_";
constexpr std::string_view kSuffix = ".html";

// One copy found on disk.
struct Copy {
  std::string fileName;
  std::string nickname;  // as it stands in the file name
  long long stamp = 0;
};

// "debug_<nickname>_<digits>.html", split; nullopt for any other name.
std::optional<Copy> parseCopyName(const std::string& fileName) {
  std::string_view rest(fileName);
  if (!rest.starts_with(kPrefix) || !rest.ends_with(kSuffix)) return std::nullopt;
  rest.remove_prefix(kPrefix.size());
  rest.remove_suffix(kSuffix.size());
  std::size_t underscore = rest.rfind('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view digits = rest.substr(underscore + 1);
  Copy copy{fileName, std::string(rest.substr(0, underscore)), 0};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), copy.stamp);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return copy;
}

// File names as UTF-8 whatever the platform's own path encoding.
std::string utf8Name(const fs::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

fs::path pathOf(const std::string& folder, const std::string& fileName) {
  std::string joined = utils::joinPath(folder, fileName);
  return fs::path(std::u8string(joined.begin(), joined.end()));
}

std::vector<Copy> copiesIn(const std::string& folder) {
  std::vector<Copy> out;
  std::error_code ec;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(std::u8string(folder.begin(), folder.end()));
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (auto copy = parseCopyName(utf8Name(it->path()))) out.push_back(std::move(*copy));
  }
  return out;
}

}  // namespace

std::optional<std::string> keepDiagnosticPage(const std::string& folder, const std::string& nickname,
                                              const std::string& page,
                                              std::chrono::system_clock::time_point now,
                                              const DiagnosticPageLimits& limits) {
  // Watch workers probe at the same time: the look, the write and the clean-up are one step.
  static std::mutex mutex;
  std::lock_guard lock(mutex);

  const long long nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string fileName = diagnosticFileName(nickname, nowSeconds);
  const std::string nameInFile = parseCopyName(fileName)->nickname;

  std::vector<Copy> copies = copiesIn(folder);
  // Either way round: a clock set back must not silence the copies for that long.
  const bool recent = std::any_of(copies.begin(), copies.end(), [&](const Copy& c) {
    return c.nickname == nameInFile && std::llabs(nowSeconds - c.stamp) < limits.perStreamer.count();
  });
  if (recent) return std::nullopt;
  if (platform::writeFile(utils::joinPath(folder, fileName), page, 0644)) return std::nullopt;

  // The copy just written stays (even when the clock was set back), with the newest of
  // the earlier ones beside it.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.fileName > b.fileName;
  });
  for (std::size_t i = limits.kept > 0 ? limits.kept - 1 : 0; i < copies.size(); ++i) {
    std::error_code ignored;
    fs::remove(pathOf(folder, copies[i].fileName), ignored);
  }
  return fileName;
}

void saveDiagnosticPage(const std::string& nickname, const std::string& page) {
  if (auto name = keepDiagnosticPage("", nickname, page, std::chrono::system_clock::now())) {
    OLOG("🐛 调试信息已保存到: {}", *name);
  }
}

}  // namespace ombrix::douyin
