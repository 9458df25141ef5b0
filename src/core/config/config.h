#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/notify_settings.h"
#include "core/config/proxy_address.h"
#include "core/config/proxy_list.h"

namespace ombrix::config {

// Keys outside any section of config.ini. Only DouyinCookie has an effect; the rest are
// read and held.
struct SysConfig {
  std::string Env;
  bool Debug = false;
  std::string DBDriver;
  std::string DBHost;
  std::string DBPort;
  std::string DBUser;
  std::string DBPass;
  std::string DBName;
  bool DBDebug = false;
  std::string HttpListenPort;
  std::string RedisHost;
  std::string RedisPwd;
  std::int64_t RedisDb = 0;
  std::string RedisCacheVersion;
  std::string DouyinCookie;
  std::string IpDbPath;
};

// Section [endpoints]: every host and address of the outside world, so that tests and
// local trials can point the program at servers of their own.
struct Endpoints {
  std::string liveHost = "live.douyin.com";
  std::string mainHost = "www.douyin.com";
  std::string shortHost = "v.douyin.com";
  std::string webcastHost = "webcast.amemv.com";
  std::string shareHost = "www.iesdouyin.com";
  std::string baseDomain = "douyin.com";
  std::string kuaishouHost = "www.kuaishou.com";
  std::string updateManifestUrl =
      "https://ombrix-release.oss-cn-hangzhou.aliyuncs.com/Ombrix/version.json";
  std::string downloadPageUrl = "https://ombrix.app/";
  std::string chromeDownloadUrl = "https://www.google.com/chrome/";
};

// One "host:port:addr:port" entry: connections for host:port go to addr:port instead,
// while TLS still checks the certificate against host.
struct ConnectTo {
  std::string host;
  std::string port;
  std::string addr;
  std::string addrPort;
  [[nodiscard]] std::string text() const { return host + ":" + port + ":" + addr + ":" + addrPort; }
};

// Section [network].
struct NetworkSettings {
  std::vector<ConnectTo> connectTo;
  std::string caFile;      // extra PEM certificate trusted besides the system's
  std::string chromePath;  // browser to use before the usual candidates
  // Every request to Douyin (and the other HTTP requests of the program) and the
  // browser go through it; ffmpeg reads the streams directly. Never logged whole.
  std::optional<ProxyAddress> proxy;
  // [network] proxies: more addresses, none of them `proxy` again. Streamers are spread
  // over all of them (`proxy` first), each address with its own request budget.
  std::vector<ProxyAddress> proxies;
  // Whether ffmpeg reads a stream through its streamer's proxy (an http:// one only:
  // ffmpeg takes no other kind); false: the CDN directly.
  bool proxyStreams = false;
  // Every address, `proxy` first, each once.
  [[nodiscard]] std::vector<ProxyAddress> allProxies() const { return proxyUnion(proxy, proxies); }
  // The address requests that belong to no streamer go through: the first one.
  [[nodiscard]] std::optional<ProxyAddress> firstProxy() const {
    if (proxy) return proxy;
    if (!proxies.empty()) return proxies.front();
    return std::nullopt;
  }
  // The visitor cookie sent when douyin_cookie is empty. Never logged.
  std::string visitorCookie =
      "ttwid=1%7CvDWCB8tYdKPbdOlqwNTkDPhizBaV9i1bgYMBq2CyrRs%7C1766000000%7C"
      "5f2bd6f2b0e1c8a4d8e3f1a6c9b7e2d4a1f0c3b5e7d9a2c4f6b8d0e1a3c5e7f9; my_rd=1";
};

// Section [serve]: the headless HTTP front end.
struct ServeSettings {
  // Required when it listens on an address other than loopback; then every request must
  // carry it. Never logged.
  std::string password;
  // Opens GET /metrics to whoever sends it (Authorization: Bearer, or ?token=); empty:
  // the metrics are served to loopback peers only. Never logged.
  std::string metricsToken;
};

// Section [detector]: how streamers are watched.
struct DetectorSettings {
  enum class RoomProbe { kHttpFirst, kBrowser };
  // "http-first": a live-room page is read over HTTP and only in the browser when that
  // gives no room data; "browser": always in the browser.
  RoomProbe roomProbe = RoomProbe::kHttpFirst;
  // The longest time a user page's remembered live room stands in for the page before
  // the page itself is read again; 0 reads the page at every cycle.
  std::int64_t userPageRecheckSeconds = 300;
  // Browser probes in flight at once; 0 means the default, twice the cores (at least 2).
  std::int64_t browserProbes = 0;
  // Page requests to Douyin's hosts started per second, all streamers together (a
  // rendered page's own requests to those hosts included); 0 is no limit. Douyin bans an
  // address that asks much more than once a second.
  double pageRequestsPerSecond = 1;
  // Reads of Douyin's pages (over HTTP or in the browser) under way at once; 0: no cap.
  std::int64_t readsInFlight = 1;
  // When more streamers wait than the budget serves, the ones likely to have gone live
  // (by the hours they usually start) go first; none waits longer than this for a check.
  std::int64_t maxCheckGapSeconds = 900;
  // The cores the browser's renders for the checks may keep busy on average (their cost
  // is measured); 0: no limit. HTTP reads are never held back by it.
  double browserCores = 1.0;
  // With a login in douyin_cookie: seconds between two reads of the account's
  // "following, now live" feed, which tells of every followed streamer at once; 0: off.
  std::int64_t followFeedIntervalSeconds = 10;
  // Values that were not understood and left at their defaults, for the detector's log.
  std::vector<std::string> problems;

  // browserProbes with the default filled in.
  [[nodiscard]] std::int64_t browserProbeLimit() const;
};

// Section [recording]: what happens around an ffmpeg run.
struct RecordingSettings {
  // A single-file recording whose recordFormat is mp4 or flv is rewritten into that
  // container when it ends (it is written as MPEG-TS, which survives a crash).
  bool remux = true;
  // An ffmpeg whose output has not grown for this long is ended; 0 never.
  std::int64_t stallTimeoutSeconds = 30;
  // The live chat is written beside every recording, and its word that the broadcast
  // ended ends the recording at once.
  bool chat = true;
  // Values that were not understood and left at their defaults, for the detector's log.
  std::vector<std::string> problems;
};

// Section [storage]: which recordings are deleted to keep the disk from filling.
struct StorageSettings {
  // Free space kept on the save folders' volume, in GiB (2^30 bytes); nullopt: 20 % of
  // the volume, at most 50 GiB; 0: free space deletes nothing.
  std::optional<double> keepFreeGb;
  // Recordings that began longer ago than this are deleted; 0: no age limit.
  std::int64_t keepDays = 0;
  // Streamers (by id in the list, or by name) none of whose recordings is ever deleted.
  std::vector<std::string> keepAll;
};

// Section [log]: how much of the log folder is kept.
struct LogSettings {
  // Log files last written longer ago than this are deleted; 0: no age limit.
  std::int64_t keepDays = 14;
  // The log files together, in MiB; the oldest go first; 0: no size limit.
  std::int64_t maxTotalMb = 500;
};

// A line of config.ini that could not be read, or the file itself. What it would have
// set keeps its default.
struct ConfigFault {
  std::string file;
  int line = 0;  // from 1; 0: the file as a whole could not be read
  // The section the line stands in ("" outside any); nullopt when that cannot be told
  // (under a broken header, or a broken header whose name is none of ours).
  std::optional<std::string> section;
  // The setting the line names, when it names one of ours; empty otherwise. Only names
  // of ours are kept: a line that lost its "name =" may be a bare password.
  std::string key;
  std::string problem;  // what is wrong, for the log

  // "配置文件 <file> 第 <line> 行（[section] key）: <problem>", for the log and errors.
  [[nodiscard]] std::string describe() const;
};

// Everything config.ini can hold.
struct Config {
  SysConfig sys;
  Endpoints endpoints;
  NetworkSettings network;
  ServeSettings serve;
  DetectorSettings detector;
  RecordingSettings recording;
  NotifySettings notify;
  LogSettings log;
  StorageSettings storage;
  // The lines that gave nothing (logged by Default), in file order.
  std::vector<ConfigFault> faults;

  // The first fault that may hide a setting of `section`: the file itself, a line of the
  // section, or the section's broken header. Null when the section read whole.
  [[nodiscard]] const ConfigFault* faultIn(std::string_view section) const;
  // The first fault that may hide `key` of `section`: the file itself, or a line naming
  // the key in that section or under a broken header.
  [[nodiscard]] const ConfigFault* faultNaming(std::string_view section, std::string_view key) const;
};

// The record used when config.ini is missing or unusable.
[[nodiscard]] Config defaults();

// Parses INI text (`file` names it in the faults). Never null: a line that cannot be
// read, or a value of the wrong kind (a boolean or integer key holding something else),
// is a fault and leaves its setting at its default; every other line counts.
[[nodiscard]] std::unique_ptr<Config> parse(const std::string& iniText,
                                            const std::string& file = "config.ini");

// Reads config.ini from the working directory into the process-wide record, and logs a
// warning per fault. Without the file: defaults(); a file that cannot be read: defaults()
// with that fault.
void Default();

// The process-wide record: written by Default() (once, in startup), read by everyone.
[[nodiscard]] std::shared_ptr<const Config> current();

// Replaces the process-wide record (start-up and tests).
void setCurrent(Config config);

// Parses "host:port:addr:port" entries separated by blanks or commas; bad entries go to
// `rejected`.
[[nodiscard]] std::vector<ConnectTo> parseConnectTo(const std::string& text,
                                                    std::vector<std::string>* rejected);

// The items of a comma-separated list ("," or "，"), trimmed of blanks; empty ones left out.
[[nodiscard]] std::vector<std::string> splitList(const std::string& text);

}  // namespace ombrix::config
