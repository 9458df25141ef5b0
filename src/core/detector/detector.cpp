#include "core/detector/detector.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "core/detector/record_output.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "platform/file.h"
#include "platform/process_names.h"

namespace ombrix {

namespace {

std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The [detector] settings in effect, and what of config.ini's section was not understood.
void logDetectorSettings(const config::DetectorSettings& d) {
  for (const std::string& problem : d.problems) {
    OLOG("⚠️ config.ini [detector] 设置无效，已使用默认值: {}", problem);
  }
  OLOG("检测设置: 直播间探测 {}, 主页复查 {} 秒, 浏览器探测上限 {}, 每秒页面请求 {}, 同时读取 {}, 浏览器核数 {}",
       d.roomProbe == config::DetectorSettings::RoomProbe::kBrowser ? "browser" : "http-first",
       d.userPageRecheckSeconds, d.browserProbeLimit(), d.pageRequestsPerSecond, d.readsInFlight,
       d.browserCores);
}

// The [recording] and [notify] values that were not understood (their defaults apply).
void logRecordingSettings(const config::Config& c) {
  for (const std::string& problem : c.recording.problems) {
    OLOG("⚠️ config.ini [recording] 设置无效，已使用默认值: {}", problem);
  }
  for (const std::string& problem : c.notify.problems) {
    OLOG("⚠️ config.ini [notify] 设置无效，已忽略: {}", problem);
  }
}

// The ways to Douyin, masked: an address may carry a password.
void logProxies(const config::NetworkSettings& network) {
  const std::vector<config::ProxyAddress> proxies = network.allProxies();
  if (proxies.empty()) return;
  std::string shown;
  bool credentials = false;
  for (const config::ProxyAddress& p : proxies) {
    shown += (shown.empty() ? "" : ", ") + p.shown();
    credentials = credentials || !p.user.empty();
  }
  const char* streams = !network.proxyStreams ? "录制直连" : "录制经主播的 http:// 代理，其他代理的主播录制直连";
  if (proxies.size() == 1) {
    OLOG("🌐 抖音的请求经代理 {}（{}）{}", shown, streams, credentials ? "；浏览器无法使用代理的用户名和密码" : "");
  } else {
    OLOG("🌐 主播分散在 {} 个代理上，各有自己的请求预算和暂停: {}（{}）{}", proxies.size(), shown, streams,
         credentials ? "；浏览器无法使用代理的用户名和密码" : "");
  }
}

}  // namespace

Detector::Detector(DetectorHost& host, std::string ffmpegPath)
    : host_(host), ffmpegPath_(std::move(ffmpegPath)), startedAt_(std::filesystem::file_time_type::clock::now()),
      rooms_(utils::joinPath(host.dataFolder(), "rooms.json")),
      recordingsFile_(std::make_shared<recordings::RecordingsFile>(utils::joinPath(host.dataFolder(), "recordings.json"))),
      broadcasts_(recordingsFile_),
      library_(recordingsFile_, std::make_shared<HeldRecordOutputs>(), rewriteClaims_),
      turns_([this](const auto& waiting, auto now) { return chooseCheck(waiting, now); }),
      feed_(utils::joinPath(host.dataFolder(), "follow_feed.json")) {}

Detector::~Detector() {
  std::map<std::string, std::function<void()>> cancels;
  {
    std::unique_lock lock(mutex_);
    isRunning_ = false;
    cancels.swap(cancelFuncs_);
    run_.stopped.cancel();
  }
  // A rewrite under way is dropped, its file left for the next start; the recordings
  // are not: each ffmpeg is asked to finish its file (all of them now, together), and
  // the workers wait for theirs, at most the stop grace, before the program goes on.
  rewrites_.abandon();
  // Cancelled workers end their probes and pauses at once.
  for (auto& [id, cancel] : cancels) cancel();
  threads_.joinAll();
  rewrites_.close();
}

void Detector::Start(const utils::CancelToken& ctx) {
  threads_.reap();  // what earlier runs left behind, unless a monitor pass already did
  Run run;
  {
    std::unique_lock lock(mutex_);
    if (isRunning_) {
      lock.unlock();
      OLOG("检测器已经在运行中");
      return;
    }
    isRunning_ = true;
    ctx_ = ctx;
    run_ = Run{run_.id + 1, utils::CancelToken()};
    run = run_;
  }
  OLOG("✅ 检测器启动成功");
  const std::vector<Streamer> list = host_.streamers();
  OLOG("当前主播数量: {}", list.size());
  cadence_.clear();
  logDetectorSettings(host_.detectorSettings());
  logRecordingSettings(*config::current());
  logProxies(config::current()->network);
  // Rooms of user pages no longer watched are forgotten.
  std::vector<std::string> urls;
  for (const Streamer& s : list) urls.push_back(s.URL);
  rooms_.load(urls);
  std::vector<std::string> ids;
  for (const Streamer& s : list) ids.push_back(s.ID);
  feed_.load(ids);
  std::call_once(broadcastsLoaded_, [this] { broadcasts_.load(); });
  (void)threads_.spawn("monitorLoop", [this, run] { monitorLoop(run); });
  (void)threads_.spawn("statusReportLoop", [this, run] { statusReportLoop(run); });
  (void)threads_.spawn("followFeedLoop", [this, run] { followFeedLoop(run); });
}

void Detector::Stop() {
  std::unique_lock lock(mutex_);
  if (!isRunning_) return;
  isRunning_ = false;
  // What a cancellation sets off (asking ffmpeg to finish, waking a supervisor, ending a
  // browser probe) never takes this lock, so calling it here is safe.
  for (auto& [id, cancel] : cancelFuncs_) cancel();
  cancelFuncs_.clear();
  run_.stopped.cancel();
}

bool Detector::stopWatching(const std::string& id) {
  std::unique_lock lock(mutex_);
  ++watchesStopped_;
  auto it = cancelFuncs_.find(id);
  if (it == cancelFuncs_.end()) return false;
  it->second();
  cancelFuncs_.erase(it);
  return true;
}

bool Detector::isCurrent(const Run& run) const { return isRunning_ && run_.id == run.id; }

bool Detector::isRecording(const std::string& name) const {
  std::shared_lock lock(mutex_);
  return std::find(recordingList_.begin(), recordingList_.end(), name) != recordingList_.end();
}

void Detector::addToRecording(const std::string& name) {
  std::unique_lock lock(mutex_);
  recordingList_.push_back(name);
  recordingTimes_[name] = unixSeconds();
}

void Detector::removeFromRecording(const std::string& name) {
  std::unique_lock lock(mutex_);
  auto it = std::find(recordingList_.begin(), recordingList_.end(), name);
  if (it == recordingList_.end()) return;
  recordingList_.erase(it);
  // Keep the time while another copy of the name remains (addToRecording appends
  // without looking), so every listed name keeps its time.
  if (std::find(recordingList_.begin(), recordingList_.end(), name) == recordingList_.end()) {
    recordingTimes_.erase(name);
  }
}

bool Detector::claimRecording(const std::string& name) {
  std::unique_lock lock(mutex_);
  if (std::find(recordingList_.begin(), recordingList_.end(), name) != recordingList_.end()) {
    return false;
  }
  recordingList_.push_back(name);
  recordingTimes_[name] = unixSeconds();
  return true;
}

bool Detector::isRunning() const {
  std::shared_lock lock(mutex_);
  return isRunning_;
}

std::vector<std::string> Detector::watchedIds() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, cancel] : cancelFuncs_) out.push_back(id);
  return out;
}

std::vector<std::string> Detector::recordingList() const {
  std::shared_lock lock(mutex_);
  return recordingList_;
}

std::map<std::string, std::int64_t> Detector::recordingTimes() const {
  std::shared_lock lock(mutex_);
  return recordingTimes_;
}

void Detector::setTimings(const DetectorTimings& timings) {
  std::unique_lock lock(mutex_);
  timings_ = timings;
}

DetectorTimings Detector::timings() const {
  std::shared_lock lock(mutex_);
  return timings_;
}

void Detector::updateStreamerInfo(const std::string& id, const std::string& name,
                                  const std::string& avatar) {
  host_.updateStreamerInfo(id, name, avatar);
}

void Detector::updateStreamerStatus(const std::string& id, const std::string& status) {
  host_.updateStreamerStatus(id, status);
}

std::unique_ptr<Detector> NewDetector(DetectorHost& host) {
  std::string candidate = utils::joinPath(utils::GetAppDir(), platform::kFfmpegProgramName);
  if (platform::fileState(candidate) == platform::FileState::kMissing) {
    OLOG("警告: 应用目录下未找到 ffmpeg ({})，将尝试使用系统 ffmpeg", candidate);
    return std::unique_ptr<Detector>(new Detector(host, platform::kFfmpegProgramName));
  }
  OLOG("使用 ffmpeg 路径: {}", candidate);
  return std::unique_ptr<Detector>(new Detector(host, candidate));
}

}  // namespace ombrix
