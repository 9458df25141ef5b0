/*
 * Gives tests scratch folders, a temporary change of working directory and whole-file text access.
 * Cleanup sits in the destructors, which take error codes so that a failure there does not throw.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ombrix::test {

TempDir::TempDir() {
  // A new folder under a random name: create_directory is false when the name is taken.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("ombrix-test-" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    // Any failure, not just a taken name, leads to another try, up to 100.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write bits first so read-only test folders can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the increment steps into a folder, so one made unreadable can still
    // be walked.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  // The working directory belongs to the whole process. Declare this after the TempDir it enters,
  // so that the folder is left before it is removed.
  std::filesystem::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  // A missing file reads as empty text.
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Without these overloads, text would convert to a path implicitly, which on Windows does not read
// it as UTF-8.
std::string readText(const std::string& file) { return readText(platform::utf8Path(file)); }
std::string readText(const char* file) { return readText(platform::utf8Path(file)); }
void writeText(const std::string& file, const std::string& text) { writeText(platform::utf8Path(file), text); }
void writeText(const char* file, const std::string& text) { writeText(platform::utf8Path(file), text); }

}  // namespace ombrix::test
