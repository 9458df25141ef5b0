#include "support/fake_file_manager.h"

#include <chrono>
#include <thread>

namespace ombrix::test {

std::string FakeFileManager::opened() const {
  namespace fs = std::filesystem;
  for (int i = 0; i < 300 && !fs::exists(log_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string text = readText(log_);
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

}  // namespace ombrix::test
