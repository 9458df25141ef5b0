/*
 * Puts a script named xdg-open in a folder placed first on PATH; each call appends its first
 * argument as a line to opened.txt.
 */
#include <cstdlib>

#include "platform/environment.h"
#include "support/fake_file_manager.h"

namespace ombrix::test {

FakeFileManager::FakeFileManager(const TempDir& dir) : log_(dir.path() / "opened.txt") {
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  writeText(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
  // Without execute permission a PATH search would pass the script over.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  saved_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  platform::setEnvironmentVariable("PATH", bin.string() + ":" + saved_);
}

FakeFileManager::~FakeFileManager() { platform::setEnvironmentVariable("PATH", saved_); }

}  // namespace ombrix::test
