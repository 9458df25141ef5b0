#include "core/app/app.h"

#include <mutex>

namespace ombrix {

App::App(Storage& storage) : storage_(storage) { detector = NewDetector(*this); }

App::~App() = default;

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
