#include "support/fake_file_manager.h"

#include <chrono>
#include <thread>

namespace ombrix::test {

std::string FakeFileManager::opened() const {
  // Until a whole line is there: the file is made before its line is written. The bound
  // is a safety net for a slow start of the file manager (Wine's can take seconds).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  for (;;) {
    if (std::filesystem::exists(log_)) text = readText(log_);
    if ((!text.empty() && text.back() == '\n') || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text.empty() || text.back() != '\n' ? std::string() : text.substr(0, text.size() - 1);
}

}  // namespace ombrix::test
