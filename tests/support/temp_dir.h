#pragma once

#include <filesystem>
#include <string>

#include "platform/utf8_path.h"

namespace ombrix::test {

// A fresh folder under the system's temp folder, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return platform::utf8String(path_); }
  [[nodiscard]] std::string file(const std::string& name) const {
    return platform::utf8String(path_ / platform::utf8Path(name));
  }

 private:
  std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir);
  ~ScopedWorkingDir();

 private:
  std::filesystem::path previous_;
};

// Paths given as text are UTF-8, as the program's own are (a Chinese streamer's folder).
std::string readText(const std::filesystem::path& file);
std::string readText(const std::string& file);
std::string readText(const char* file);
void writeText(const std::filesystem::path& file, const std::string& text);
void writeText(const std::string& file, const std::string& text);
void writeText(const char* file, const std::string& text);

}  // namespace ombrix::test
