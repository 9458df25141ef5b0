#include "core/config/config.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

#include "core/config/ini_document.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/utils/helper.h"
#include "platform/file.h"

namespace ombrix::config {

namespace {

// The function-local static is built on first use, safely even from several threads, and starts
// with defaults(), so current() returns a usable Config even before Default() has run.
std::atomic<std::shared_ptr<const Config>>& slot() {
  static std::atomic<std::shared_ptr<const Config>> instance{
      std::make_shared<const Config>(defaults())};
  return instance;
}

// Boolean spellings a hand-edited config.ini commonly holds.
std::optional<bool> parseBool(const std::string& v) {
  static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True", "YES", "yes", "Yes",
                                "y", "Y", "ON", "on", "On"};
  static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False", "NO", "no", "No",
                                 "n", "N", "OFF", "off", "Off"};
  for (const char* t : kTrue) if (v == t) return true;
  for (const char* f : kFalse) if (v == f) return false;
  return std::nullopt;
}

// Reads values of the document, empty when absent, and notes every name asked for: the
// names of ours, which alone a fault may show.
class Keys {
 public:
  Keys(const IniDocument& doc, const std::string& file, std::vector<ConfigFault>& faults)
      : doc_(doc), file_(file), faults_(faults) {}

  std::string text(const std::string& section, const std::string& key) {
    sections_.insert(lowerAscii(section));
    names_.insert(lowerAscii(key));
    return doc_.value(section, key).value_or("");
  }
  // An empty value leaves false; one that is not a boolean is a fault and leaves it too.
  void boolean(const std::string& key, bool& out) {
    std::string v = text("", key);
    if (v.empty()) return;
    if (auto b = parseBool(v)) {
      out = *b;
    } else {
      fault("", key, "值不是 true 或 false，按 false 处理");
    }
  }
  void integer(const std::string& key, std::int64_t& out) {
    std::string v = text("", key);
    if (v.empty()) return;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size()) {
      out = n;
    } else {
      fault("", key, "值不是整数，按 0 处理");
    }
  }
  // Sets `out` only when the key is present, keeping the default otherwise.
  void override(const std::string& section, const std::string& key, std::string& out) {
    text(section, key);
    if (auto v = doc_.value(section, key)) out = *v;
  }
  // A value of `key` that is present and not understood.
  void fault(const std::string& section, const std::string& key, std::string problem) {
    const IniDocument::Entry* entry = doc_.find(section, key);
    faults_.push_back({file_, entry != nullptr ? entry->line : 0, lowerAscii(section), lowerAscii(key),
                       std::move(problem)});
  }
  // The lines that gave no pair; called once every name has been asked for.
  void addDocumentFaults() {
    for (const IniFault& f : doc_.faults()) {
      ConfigFault out{file_, f.line, f.section, names_.contains(f.word) ? f.word : "", ""};
      switch (f.kind) {
        case IniFault::Kind::kNotAPair:
          out.problem = "既不是“名称 = 值”也不是“[段名]”，此行未生效";
          break;
        case IniFault::Kind::kBadHeader:
          if (out.section && !sections_.contains(*out.section)) out.section.reset();
          out.problem = "段名缺少“]”，到下一个段名为止的各行都未生效";
          break;
        case IniFault::Kind::kUnderBadHeader:
          out.problem = "所在段的段名（第 " + std::to_string(f.headerLine) + " 行）无法读取，此行未生效";
          break;
      }
      faults_.push_back(std::move(out));
    }
  }

 private:
  static std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  const IniDocument& doc_;
  const std::string& file_;
  std::vector<ConfigFault>& faults_;
  std::set<std::string> sections_;
  std::set<std::string> names_;
};

// Section [detector]. A value that is not understood keeps its default and is noted
// for the detector's log, so that one typo does not cost the rest of the file.
void readDetector(Keys& keys, DetectorSettings& d) {
  auto note = [&](const std::string& key, const std::string& value) {
    d.problems.push_back(key + " = " + value);
  };
  if (std::string v = keys.text("detector", "room_probe"); !v.empty()) {
    if (v == "http-first") {
      d.roomProbe = DetectorSettings::RoomProbe::kHttpFirst;
    } else if (v == "browser") {
      d.roomProbe = DetectorSettings::RoomProbe::kBrowser;
    } else {
      note("room_probe", v);
    }
  }
  auto count = [&](const std::string& key, std::int64_t& out) {
    std::string v = keys.text("detector", key);
    if (v.empty()) return;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 0) {
      note(key, v);
      return;
    }
    out = n;
  };
  count("user_page_recheck", d.userPageRecheckSeconds);
  count("browser_probes", d.browserProbes);
  auto amount = [&](const std::string& key, double& out) {
    std::string v = keys.text("detector", key);
    if (v.empty()) return;
    double n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || !(n >= 0) || !std::isfinite(n)) {
      note(key, v);
      return;
    }
    out = n;
  };
  amount("page_requests_per_second", d.pageRequestsPerSecond);
  count("reads_in_flight", d.readsInFlight);
  count("max_check_gap", d.maxCheckGapSeconds);
  amount("browser_cores", d.browserCores);
  count("follow_feed_interval", d.followFeedIntervalSeconds);
}

// Section [recording], in the manner of [detector].
void readRecording(Keys& keys, RecordingSettings& r) {
  for (auto [key, out] : {std::pair{"remux", &r.remux}, std::pair{"chat", &r.chat}}) {
    if (std::string v = keys.text("recording", key); !v.empty()) {
      if (auto b = parseBool(v)) {
        *out = *b;
      } else {
        r.problems.push_back(std::string(key) + " = " + v);
      }
    }
  }
  if (std::string v = keys.text("recording", "stall_timeout"); !v.empty()) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 0) {
      r.problems.push_back("stall_timeout = " + v);
    } else {
      r.stallTimeoutSeconds = n;
    }
  }
}

// Section [notify], through its table of keys: a value that is not usable is noted
// (by its key alone) and leaves the key's default.
void readNotify(Keys& keys, NotifySettings& n) {
  for (const NotifyKey& key : notifyKeys()) {
    std::string v = keys.text("notify", std::string(key.name));
    if (v.empty()) continue;
    if (auto problem = setNotifyValue(n, key, v)) n.problems.push_back(std::move(*problem));
  }
}

// Section [log]. A value that is not understood keeps its default.
void readLog(Keys& keys, LogSettings& l) {
  auto count = [&](const std::string& key, std::int64_t& out) {
    std::string v = keys.text("log", key);
    if (v.empty()) return;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 0) {
      keys.fault("log", key, "值不是不小于 0 的整数，使用默认值 " + std::to_string(out));
      return;
    }
    out = n;
  };
  count("keep_days", l.keepDays);
  count("max_total_mb", l.maxTotalMb);
}

// Section [storage], in the manner of [log]. keep_all lists streamers separated by
// commas (a name may hold blanks).
void readStorage(Keys& keys, StorageSettings& st) {
  if (std::string v = keys.text("storage", "keep_free_gb"); !v.empty()) {
    double n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size() && n >= 0 && std::isfinite(n)) {
      st.keepFreeGb = n;
    } else {
      keys.fault("storage", "keep_free_gb", "值不是不小于 0 的数，使用默认值（磁盘的 20%，至多 50 GB）");
    }
  }
  if (std::string v = keys.text("storage", "keep_days"); !v.empty()) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size() && n >= 0) {
      st.keepDays = n;
    } else {
      keys.fault("storage", "keep_days", "值不是不小于 0 的整数，使用默认值 0（不按天数删除）");
    }
  }
  st.keepAll = splitList(keys.text("storage", "keep_all"));
}

}  // namespace

std::vector<std::string> splitList(const std::string& text) {
  // A Chinese keyboard gives "，" as readily as ",".
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "，") == 0) {
      plain += ',';
      i += 2;
    } else {
      plain += text[i];
    }
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = plain.find(',', start);
    std::string item = plain.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto first = item.find_first_not_of(" \t");
    if (first != std::string::npos) out.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::int64_t DetectorSettings::browserProbeLimit() const {
  if (browserProbes > 0) return browserProbes;
  // Without a configured limit, two probes per hardware thread: 8 threads give 16.
  // hardware_concurrency() may return 0 when the count is unknown, and the minimum of 2 covers
  // that.
  return std::max<std::int64_t>(2, 2 * static_cast<std::int64_t>(std::thread::hardware_concurrency()));
}

Config defaults() {
  Config c;
  c.sys.Env = "dev";
  c.sys.Debug = true;
  c.sys.HttpListenPort = "8075";
  c.sys.DouyinCookie = c.network.visitorCookie;
  return c;
}

std::vector<ConnectTo> parseConnectTo(const std::string& text,
                                      std::vector<std::string>* rejected) {
  std::vector<ConnectTo> out;
  std::string entry;
  auto flush = [&] {
    if (entry.empty()) return;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      auto colon = entry.find(':', start);
      // For the last part colon is npos, and substr cuts the oversized length at the end of the
      // entry.
      parts.push_back(entry.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    bool valid = parts.size() == 4 && !parts[0].empty() && !parts[2].empty();
    // Parts 1 and 3 are the ports. They are parsed only to check them; the entry keeps their text.
    for (int i : {1, 3}) {
      int port = 0;
      if (!valid) break;
      auto [end, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), port);
      valid = ec == std::errc() && end == parts[i].data() + parts[i].size() && port > 0 &&
              port < 65536;
    }
    if (valid) {
      out.push_back({parts[0], parts[1], parts[2], parts[3]});
    } else if (rejected != nullptr) {
      rejected->push_back(entry);
    }
    entry.clear();
  };
  for (char ch : text) {
    if (ch == ' ' || ch == ',' || ch == '\t' || ch == '\n') {
      flush();
    } else {
      entry += ch;
    }
  }
  // The last entry has no separator after it to trigger its flush.
  flush();
  return out;
}

std::unique_ptr<Config> parse(const std::string& iniText, const std::string& file) {
  IniDocument doc = IniDocument::parse(iniText);
  auto c = std::make_unique<Config>();
  Keys keys(doc, file, c->faults);
  SysConfig& s = c->sys;
  s.Env = keys.text("", "env");
  s.DBDriver = keys.text("", "db_driver");
  s.DBHost = keys.text("", "db_host");
  s.DBPort = keys.text("", "db_port");
  s.DBUser = keys.text("", "db_user");
  s.DBPass = keys.text("", "db_pass");
  s.DBName = keys.text("", "db_name");
  s.HttpListenPort = keys.text("", "http_listen_port");
  s.RedisHost = keys.text("", "redis_host");
  s.RedisPwd = keys.text("", "redis_pwd");
  s.RedisCacheVersion = keys.text("", "redis_cache_version");
  s.DouyinCookie = keys.text("", "douyin_cookie");
  s.IpDbPath = keys.text("", "IpDbPath");
  keys.boolean("debug", s.Debug);
  keys.boolean("db_debug", s.DBDebug);
  keys.integer("redis_db", s.RedisDb);

  Endpoints& e = c->endpoints;
  keys.override("endpoints", "live_host", e.liveHost);
  keys.override("endpoints", "main_host", e.mainHost);
  keys.override("endpoints", "short_host", e.shortHost);
  keys.override("endpoints", "webcast_host", e.webcastHost);
  keys.override("endpoints", "share_host", e.shareHost);
  keys.override("endpoints", "base_domain", e.baseDomain);
  keys.override("endpoints", "kuaishou_host", e.kuaishouHost);
  keys.override("endpoints", "update_manifest_url", e.updateManifestUrl);
  keys.override("endpoints", "download_page_url", e.downloadPageUrl);
  keys.override("endpoints", "chrome_download_url", e.chromeDownloadUrl);

  NetworkSettings& n = c->network;
  std::vector<std::string> rejected;
  n.connectTo = parseConnectTo(keys.text("network", "connect_to"), &rejected);
  for (const std::string& entry : rejected) {
    keys.fault("network", "connect_to", "条目无效，已忽略: " + log::shown(entry));
  }
  n.caFile = keys.text("network", "ca_file");
  n.chromePath = keys.text("network", "chrome_path");
  if (std::string v = keys.text("network", "proxy"); !v.empty()) {
    n.proxy = parseProxyAddress(v);
    // Not echoed: the address may carry a password.
    if (!n.proxy) keys.fault("network", "proxy", "不是 http://、https:// 或 socks5h:// 加主机和端口的代理地址，已忽略");
  }
  if (std::string v = keys.text("network", "proxies"); !v.empty()) {
    std::vector<int> bad;
    n.proxies = parseProxyList(v, &bad);
    // By its place in the list, not its text: an address may carry a password.
    for (int place : bad) {
      keys.fault("network", "proxies",
                 fmt::format("第 {} 个地址不是 http://、https:// 或 socks5h:// 加主机和端口的代理地址，已忽略", place));
    }
    // `proxy` once, first.
    n.proxies = proxyUnion(std::nullopt, n.proxies);
    if (n.proxy) {
      const std::string first = proxyKey(*n.proxy);
      std::erase_if(n.proxies, [&](const ProxyAddress& a) { return proxyKey(a) == first; });
    }
  }
  if (std::string v = keys.text("network", "proxy_streams"); !v.empty()) {
    if (auto b = parseBool(v)) {
      n.proxyStreams = *b;
    } else {
      keys.fault("network", "proxy_streams", "值不是 true 或 false，按 false 处理");
    }
  }
  keys.override("network", "visitor_cookie", n.visitorCookie);

  c->serve.password = keys.text("serve", "serve_password");
  c->serve.metricsToken = keys.text("serve", "metrics_token");
  readDetector(keys, c->detector);
  readRecording(keys, c->recording);
  readNotify(keys, c->notify);
  readLog(keys, c->log);
  readStorage(keys, c->storage);

  keys.addDocumentFaults();
  std::stable_sort(c->faults.begin(), c->faults.end(),
                   [](const ConfigFault& a, const ConfigFault& b) { return a.line < b.line; });
  return c;
}

void Default() {
  std::string path = utils::joinPath(utils::GetAppDir(), "config.ini");
  Config config = defaults();
  if (platform::fileState(path) != platform::FileState::kMissing) {
    auto text = platform::readFile(path);
    if (text) {
      config = std::move(*parse(text.value(), path));
    } else {
      config.faults.push_back({path, 0, std::nullopt, "", text.error().message() + "，使用默认配置"});
    }
  }
  for (const ConfigFault& fault : config.faults) OLOG("⚠️ {}", fault.describe());
  if (!config.faults.empty() && config.faults.front().line != 0) {
    OLOG("⚠️ 配置文件 {} 有 {} 处未能读取（见上）；其余各行照常生效", path, config.faults.size());
  }
  setCurrent(std::move(config));
}

std::string ConfigFault::describe() const {
  if (line == 0) return "配置文件 " + file + " 无法读取: " + problem;
  std::string where;
  if (section && !section->empty()) {
    where = "[" + *section + "] " + (key.empty() ? std::string("段") : key);
  } else if (!key.empty()) {
    where = key;
  }
  std::string out = "配置文件 " + file + " 第 " + std::to_string(line) + " 行";
  if (!where.empty()) out += "（" + where + "）";
  return out + ": " + problem;
}

const ConfigFault* Config::faultIn(std::string_view section) const {
  for (const ConfigFault& f : faults) {
    if (f.line == 0 || f.section == section) return &f;
  }
  return nullptr;
}

const ConfigFault* Config::faultNaming(std::string_view section, std::string_view key) const {
  for (const ConfigFault& f : faults) {
    if (f.line == 0) return &f;
    if (f.key == key && (!f.section || *f.section == section)) return &f;
  }
  return nullptr;
}

// The returned pointer keeps its Config alive and unchanged after a later setCurrent(). Code that
// needs several values to agree should take them from one returned pointer, since two calls may
// see different Configs.
std::shared_ptr<const Config> current() { return slot().load(); }

void setCurrent(Config config) { slot().store(std::make_shared<const Config>(std::move(config))); }

}  // namespace ombrix::config
