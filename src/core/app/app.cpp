#include "core/app/app.h"

#include <mutex>

#include "core/config/config.h"

namespace ombrix {

namespace {

constexpr double kPageRequestsPerSecond = 5;

}  // namespace

App::App(Storage& storage) : pacer_(kPageRequestsPerSecond), storage_(storage) {
  detector = NewDetector(*this);
}

App::~App() = default;

std::vector<Streamer> App::GetStreamers() {
  std::shared_lock lock(mutex);
  return streamers;
}

void App::loadStreamers() {
  auto doc = storage_.LoadData();
  streamers = doc ? std::move(doc->Streamers) : std::vector<Streamer>{};
}

browser::SharedBrowser& App::sharedBrowser() {
  std::call_once(browserOnce_, [this] {
    browser::SharedBrowserOptions options;
    options.settings = [] { return browser::settingsFromConfig(*config::current()); };
    options.pacer = &pacer_;
    sharedBrowser_ = std::make_unique<browser::SharedBrowser>(std::move(options));
  });
  return *sharedBrowser_;
}

douyin::ProbeOptions App::probeOptions() {
  douyin::ProbeOptions options;
  options.shared = &sharedBrowser();
  return options;
}

void App::saveStreamers() { (void)storage_.SaveStreamers(streamers); }

}  // namespace ombrix
