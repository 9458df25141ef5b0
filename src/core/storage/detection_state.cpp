/*
 * Keeps one boolean as a small JSON document, parsed without exceptions and replaced whole on each
 * save.
 */
#include "core/storage/detection_state.h"

#include <nlohmann/json.hpp>

#include "platform/file.h"

namespace ombrix {

Result<bool> DetectionStateFile::wasRunning() const {
  if (platform::fileState(path_) == platform::FileState::kMissing) return false;
  auto text = platform::readFile(path_);
  if (!text) return text.error();
  // With exceptions off, malformed text gives a discarded value; that is no object, so it reaches
  // the error below.
  nlohmann::json doc = nlohmann::json::parse(text.value(), nullptr, false);
  if (doc.is_object()) {
    auto running = doc.find("running");
    if (running != doc.end() && running->is_boolean()) return running->get<bool>();
  }
  return Error("内容无法识别: " + path_);
}

Status DetectionStateFile::save(bool running) const {
  return platform::writeFileAtomically(path_, running ? "{\n  \"running\": true\n}" : "{\n  \"running\": false\n}",
                                       0644);
}

}  // namespace ombrix
