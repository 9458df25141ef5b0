/*
 * Creates a randomly named folder and ties its life to one object: moving the object hands the
 * folder on, and destroying it deletes the folder. An empty path marks an object that owns
 * nothing, which makes repeated removal harmless.
 */
#include "core/browser/temp_profile.h"
#include "platform/utf8_path.h"

#include <filesystem>
#include <random>
#include <utility>

namespace ombrix::browser {

namespace fs = std::filesystem;

Result<TempProfile> TempProfile::create() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return Error("temp folder: " + ec.message());
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = "ombrix-browser-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    fs::path path = base / name;
    // create_directory fails on an existing name, so two probes never share a folder.
    if (fs::create_directory(path, ec)) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
      return TempProfile(platform::utf8String(path));
    }
    // A name held by a folder leaves ec clear, one held by a file gives file_exists; both lead to
    // the next attempt. Other errors would recur under any name, so they end the search.
    if (ec && ec != std::errc::file_exists) return Error("profile folder: " + ec.message());
  }
  return Error("profile folder: no free name");
}

// Emptying the source keeps its destructor from deleting the folder that now belongs here.
TempProfile::TempProfile(TempProfile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempProfile& TempProfile::operator=(TempProfile&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first, since its path is about to be overwritten.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempProfile::~TempProfile() { remove(); }

void TempProfile::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  // A second pass catches files a dying browser process was still creating.
  for (int pass = 0; pass < 3 && fs::exists(platform::utf8Path(path_), ec); ++pass) {
    fs::remove_all(platform::utf8Path(path_), ec);
  }
  path_.clear();
}

}  // namespace ombrix::browser
