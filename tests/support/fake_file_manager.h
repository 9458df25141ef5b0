#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ombrix::test {

// Stands in for the desktop's file manager while the object lives, recording the folder
// it was asked to open: here a script named xdg-open first on PATH; on Windows the
// explorer stand-in beside the test program, which the shell starts for a folder.
class FakeFileManager {
 public:
  explicit FakeFileManager(const TempDir& dir);
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  // The folder opened, waiting briefly because the file manager runs detached; empty
  // when none was opened.
  [[nodiscard]] std::string opened() const;

 private:
  std::filesystem::path log_;
  std::string saved_;  // the environment variable's value before
};

}  // namespace ombrix::test
