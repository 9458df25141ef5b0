// The streamer registry: adding from pasted text, removing, changing the recording mode.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/app/app.h"
#include "core/app/registry_helpers.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/nickname_cache.h"
#include "core/service/douyin/normalize.h"
#include "core/service/douyin/short_link.h"
#include "core/service/douyin/stream_data.h"
#include "core/utils/web_link.h"

namespace ombrix {

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string bareHost(const std::string& host) {
  return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
}

// The probes that may find a Douyin streamer's name; may replace `url` by the live
// room's own link.
std::string nameFromProbes(const std::string& link, std::string& url, Streamer& record,
                           const douyin::DouyinHosts& hosts, const douyin::ProbeOptions& probe) {
  OLOG("🔍 开始获取主播信息...");
  std::string name = douyin::GetCachedNickname(link);
  if (name.empty()) name = douyin::GetCachedNickname(url);
  if (!name.empty()) {
    OLOG("✅ 从缓存获取昵称: {}", log::shown(name));
    return name;
  }
  const std::string userPage = hosts.main + "/user/";
  if (contains(link, userPage) || contains(link, hosts.shortLink + "/") || contains(url, userPage)) {
    OLOG("📱 使用浏览器提取昵称...");
    auto status = douyin::CheckUserPageLiveStatus(contains(link, userPage) ? link : url, probe);
    if (!status.nickname.empty()) {
      OLOG("✅ 从主页提取到昵称: {}", log::shown(status.nickname));
      return status.nickname;
    }
  }
  if (contains(url, hosts.live + "/")) {
    douyin::DouyinRoomInfo room = douyin::GetStreamData(url);
    if (!room.AnchorName.empty()) {
      name = room.AnchorName;
      OLOG("✅ 从直播间数据获取主播名称: {}", log::shown(name));
    } else {
      OLOG("⚠️ 未能从直播间数据获取主播名称");
    }
    if (!room.RealURL.empty() && room.RealURL != url) {
      OLOG("🔄 更新URL: {} -> {}", log::shown(url), log::shown(room.RealURL));
      url = room.RealURL;
      record.URL = url;
    }
  }
  return name;
}

}  // namespace

Result<Streamer> App::AddStreamer(const std::string& text) {
  // Held for the whole operation, probes included: adds are serialised and the list
  // cannot change under them.
  std::unique_lock lock(mutex);
  // Before the new ID is chosen against the list.
  if (auto error = rereadUnreadableFile()) return *error;
  Result<Streamer> record = resolveNewStreamer(text);
  if (!record || record->ID.empty()) return record;
  streamers.push_back(record.value());
  // A list that cannot be saved would lose the streamer at the next start: the add is
  // undone and the page told.
  if (auto error = saveStreamers()) {
    streamers.pop_back();
    return *error;
  }
  announceStreamers();
  return record;
}

Result<Streamer> App::resolveNewStreamer(const std::string& text) {
  std::string link = extractURL(text);
  if (link.empty()) return Streamer{};
  if (!utils::isWebLink(link)) {
    // Not one link as a whole (an unknown host between words): the first web link in
    // the text, if there is one.
    link = firstWebLink(text);
    if (link.empty()) {
      OLOG("❌ 文本中没有http或https链接: {}", log::shown(text));
      return Error(kNoWebLinkMessage);
    }
  }

  // Refused before anything is asked of Douyin: a link that names no room or user, and
  // a streamer that is already watched.
  if (auto malformed = malformedLinkMessage(link)) {
    OLOG("❌ {}", log::shown(*malformed));
    return Error(*malformed);
  }
  auto refuseDuplicate = [&](const std::string& candidate) -> Status {
    auto existing = sameStreamer(streamers, candidate);
    if (!existing) return std::nullopt;
    std::string message = duplicateMessage(*existing);
    OLOG("❌ {}", log::shown(message));
    return Error(message);
  };
  if (auto duplicate = refuseDuplicate(link)) return *duplicate;

  auto config = config::current();
  douyin::DouyinHosts hosts = douyin::currentHosts();
  const bool kuaishou = contains(link, bareHost(config->endpoints.kuaishouHost));
  const bool shortLink = contains(link, hosts.shortLink + "/");
  std::string url = link;
  if (!kuaishou) {
    // Asking Douyin during a ban prolongs it, and its answers would name nobody.
    if (auto until = budget_.pausedUntil()) {
      auto left = std::chrono::duration_cast<std::chrono::seconds>(*until - std::chrono::steady_clock::now());
      std::string message = fmt::format("添加失败：抖音暂时限制访问，{} 分钟后再试", (left.count() + 59) / 60);
      OLOG("❌ {}", message);
      return Error(message);
    }
    OLOG("📍 添加抖音主播，原始URL: {}", log::shown(link));
    url = douyin::NormalizeDouyinURL(link, probeOptions());
    if (!url.empty()) {
      OLOG("✅ URL规范化完成: {}", log::shown(url));
    } else {
      OLOG("⚠️ URL规范化失败，使用原URL");
      url = link;
    }
    // A short link that led nowhere: asked once more, without following it, whether it
    // still exists.
    if (shortLink && contains(url, hosts.shortLink + "/")) {
      const int status = douyin::shortLinkStatus(url);
      if (status >= 400 && status < 500) {
        std::string message = fmt::format(
            "添加失败：短链接已失效（HTTP {}）：{}\n请在抖音 App 里重新复制分享链接，或者使用主播的主页链接（{}/user/...）",
            status, url, hosts.main);
        OLOG("❌ {}", log::shown(message));
        return Error(message);
      }
    }
    if (auto duplicate = refuseDuplicate(url)) return *duplicate;
  }

  Streamer record{generateUniqueID(streamers), "", "", kuaishou ? "kuaishou" : "douyin", url,
                  "undetected", "auto", "video"};
  std::string name = kuaishou ? std::string() : nameFromProbes(link, url, record, hosts, probeOptions());
  if (name.empty()) {
    FallbackName fallback = fallbackName(url);
    name = fallback.name;
    if (!fallback.logLine.empty()) OLOG("{}", log::shown(fallback.logLine));
  }
  record.Name = name;

  if ((shortLink || contains(link, hosts.webcast + "/")) && name.rfind("直播间_", 0) == 0) {
    OLOG("❌ 检测到失效的直播间分享链接: {}", log::shown(link));
    std::string kind = shortLink ? "短链接" : "直播间分享链接";
    return Error(deadShareLinkMessage(kind, link, url, name.substr(std::string("直播间_").size())));
  }
  // The probes may have led to the room's own link.
  if (auto duplicate = refuseDuplicate(record.URL)) return *duplicate;

  return record;
}

// Remove and update are undone when the list cannot be saved, as an add is, so the
// page never shows a change that the next start would not.
Status App::RemoveStreamer(const std::string& id) {
  std::unique_lock lock(mutex);
  if (auto error = rereadUnreadableFile()) return error;
  auto it = std::find_if(streamers.begin(), streamers.end(), [&](const Streamer& s) { return s.ID == id; });
  if (it == streamers.end()) return std::nullopt;
  Streamer removed = *it;
  auto position = streamers.erase(it);
  if (auto error = saveStreamers()) {
    streamers.insert(position, std::move(removed));
    return error;
  }
  announceStreamers();
  lock.unlock();
  overrides_.clear(id);
  checkHealth_.forget(id);
  // At once, not at the monitor's next pass: a running ffmpeg is asked to finish its file,
  // which stays where it is.
  if (detector->stopWatching(id)) OLOG("已删除主播 {}，已停止对其检测与录制（已录制的文件保留）", log::shown(removed.Name));
  return std::nullopt;
}

Status App::UpdateStreamer(const std::string& id, const std::string& recordMode) {
  std::unique_lock lock(mutex);
  if (auto error = rereadUnreadableFile()) return error;
  auto it = std::find_if(streamers.begin(), streamers.end(), [&](const Streamer& s) { return s.ID == id; });
  if (it == streamers.end()) return std::nullopt;
  std::string previous = std::exchange(it->RecordMode, recordMode);
  if (auto error = saveStreamers()) {
    it->RecordMode = std::move(previous);
    return error;
  }
  announceStreamers();
  return std::nullopt;
}

Status App::SetRecordStrategy(const std::string& id, const std::string& strategy) {
  if (strategy != "auto" && strategy != "manual") return Error("录制方式只能是 auto（自动录制）或 manual（手动录制）");
  std::unique_lock lock(mutex);
  auto it = std::find_if(streamers.begin(), streamers.end(), [&](const Streamer& s) { return s.ID == id; });
  if (it == streamers.end()) return Error("主播不在列表中");
  std::string previous = std::exchange(it->RecordStrategy, strategy);
  if (auto error = saveStreamers()) {
    it->RecordStrategy = std::move(previous);
    return error;
  }
  // The strategy is the user's newer word.
  overrides_.clear(id);
  announceStreamers();
  OLOG("主播 {} 改为{}", log::shown(it->Name), strategy == "auto" ? "自动录制" : "手动录制");
  return std::nullopt;
}

}  // namespace ombrix
