#include "core/app/app.h"

#include <mutex>

#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/naming/record_naming.h"
#include "core/recordings/streamer_folders.h"
#include "core/utils/helper.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

// The configuration as it is now: the defaults until config.ini has been read (startup
// then sets the configured budget).
scheduler::RequestBudget::Options budgetOptions() {
  const config::DetectorSettings d = config::current()->detector;
  scheduler::RequestBudget::Options options;
  options.perSecond = d.pageRequestsPerSecond;
  options.readsInFlight = static_cast<int>(d.readsInFlight);
  return options;
}

// The store never overwrites a file it cannot read; the message says so, as that needs
// the user.
Error unreadableFileError(const std::string& dataFile, const Error& cause) {
  return Error::wrap("主播列表文件无法读取，修复或删除 " + dataFile + " 之前不会保存任何更改", cause);
}

// The settings tab's [notify] values sit beside the data file.
std::string notifyFile(const Storage& storage) {
  return utils::joinPath(platform::utf8String(platform::utf8Path(storage.dataFile()).parent_path()), "notify.json");
}

// Retention reads the save path, the list and [storage] afresh at every run.
recordings::RetentionRunner::Options retentionOptions(App& app) {
  recordings::RetentionRunner::Options options;
  options.saveRoot = [&app] { return recordSaveRoot(app.GetSettings()); };
  options.streamers = [&app] { return recordings::streamerFolders(app.GetStreamers()); };
  options.settings = [] { return config::current()->storage; };
  return options;
}

}  // namespace

App::App(Storage& storage)
    : routes_(budgetOptions()),
      browserCpu_({.cores = config::current()->detector.browserCores}),
      notifyStore_(std::make_unique<notify::NotifyStore>(notifyFile(storage))),
      storage_(storage),
      detectorHost_(std::make_unique<AppDetectorHost>(*this)),
      detectionState_(utils::joinPath(detectorHost_->dataFolder(), kDetectionStateFileName)) {
  detector = NewDetector(*detectorHost_);
  retention_ = std::make_unique<recordings::RetentionRunner>(detector->recordingLibrary(), retentionOptions(*this));
  // The [notify] address as it is at each event: config.ini is read after this.
  wireNotifications();
}

// The detector's threads use the host: they are joined before it goes. Retention's
// thread ends first; the runner itself outlives the detector, whose workers still tell it
// of recordings ending while they wind down (its destruction touches no library).
App::~App() {
  retention_->stop();
  detector.reset();
  retention_.reset();
}

std::vector<Streamer> App::GetStreamers() {
  std::shared_lock lock(mutex);
  return streamers;
}

Status App::loadStreamers() {
  auto doc = storage_.LoadData();
  streamers = doc ? std::move(doc->Streamers) : std::vector<Streamer>{};
  unreadable_ = !doc;
  if (!doc) return doc.error();
  return std::nullopt;
}

browser::SharedBrowser& App::sharedBrowser() {
  std::call_once(browserOnce_, [this] {
    browser::SharedBrowserOptions options;
    options.settings = [] { return browser::settingsFromConfig(*config::current()); };
    options.budget = &budget_;
    options.cpuBudget = &browserCpu_;
    options.renders = &metrics_.browserRenders;
    options.renderCpuSeconds = &metrics_.browserRenderCpu;
    options.maxProbes = static_cast<int>(config::current()->detector.browserProbeLimit());
    sharedBrowser_ = std::make_unique<browser::SharedBrowser>(std::move(options));
  });
  return *sharedBrowser_;
}

douyin::ProbeOptions App::probeOptions() {
  douyin::ProbeOptions options;
  options.shared = &sharedBrowser();
  options.forUser = true;
  return options;
}

Status App::saveStreamers() {
  Status error = storage_.SaveStreamers(streamers);
  if (!error) {
    unreadable_ = false;
    return std::nullopt;
  }
  auto doc = storage_.LoadData();
  if (!doc) unreadable_ = true;
  Error why = doc ? Error::wrap("保存主播列表失败", *error) : unreadableFileError(storage_.dataFile(), *error);
  OLOG("❌ {}", log::shown(why.message()));
  return why;
}

Status App::rereadUnreadableFile() {
  if (!unreadable_) return std::nullopt;
  auto doc = storage_.LoadData();
  if (!doc) {
    Error why = unreadableFileError(storage_.dataFile(), doc.error());
    OLOG("❌ {}", log::shown(why.message()));
    return why;
  }
  unreadable_ = false;
  streamers = std::move(doc->Streamers);
  OLOG("✅ 主播列表文件已可读取，已重新加载 {} 个主播: {}", streamers.size(), storage_.dataFile());
  return std::nullopt;
}

}  // namespace ombrix
