#include "core/app/app.h"

#include <mutex>

namespace ombrix {

App::App(Storage& storage)
    : storage_(storage), detectorHost_(std::make_unique<AppDetectorHost>(*this)) {
  detector = NewDetector(*detectorHost_);
}

// The detector's threads use the host: they are joined before it goes.
App::~App() { detector.reset(); }

std::vector<Streamer> App::GetStreamers() {
  std::shared_lock lock(mutex);
  return streamers;
}

void App::loadStreamers() {
  auto doc = storage_.LoadData();
  streamers = doc ? std::move(doc->Streamers) : std::vector<Streamer>{};
}

void App::saveStreamers() { (void)storage_.SaveStreamers(streamers); }

}  // namespace ombrix
