#include "core/browser/switches.h"

#include "core/browser/spki_pin.h"

namespace ombrix::browser {

namespace {

// An IPv6 address needs brackets before a port can follow it.
std::string hostPort(const std::string& host, const std::string& port) {
  std::string h = host;
  if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
  return port.empty() ? h : h + ":" + port;
}

}  // namespace

void SwitchSet::set(const std::string& name, const std::string& value) { switches_[name] = value; }

void SwitchSet::remove(const std::string& name) { switches_.erase(name); }

std::optional<std::string> SwitchSet::value(const std::string& name) const {
  auto it = switches_.find(name);
  if (it == switches_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SwitchSet::arguments() const {
  std::vector<std::string> out;
  out.reserve(switches_.size());
  for (const auto& [name, value] : switches_) {
    out.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
  }
  return out;
}

SwitchSet headlessSwitches() {
  SwitchSet s;
  for (const char* name :
       {"no-first-run", "no-default-browser-check", "headless", "hide-scrollbars", "mute-audio",
        "disable-background-networking", "disable-background-timer-throttling",
        "disable-backgrounding-occluded-windows", "disable-breakpad",
        "disable-client-side-phishing-detection", "disable-default-apps",
        "disable-dev-shm-usage", "disable-extensions", "disable-hang-monitor",
        "disable-ipc-flooding-protection", "disable-popup-blocking", "disable-prompt-on-repost",
        "disable-renderer-backgrounding", "disable-sync", "metrics-recording-only",
        "safebrowsing-disable-auto-update", "enable-automation", "use-mock-keychain"}) {
    s.set(name);
  }
  s.set("enable-features", "NetworkService,NetworkServiceInProcess");
  // No back-forward cache: a probe's kept page is taken off the document it read, which
  // would otherwise stay alive in the cache, renderer and all (it doubled a render's CPU).
  // No spare renderer kept warm beside the probes' own. No address bar popup made ready
  // in every window (a renderer of its own, 25-40 MB, for each page's browser context).
  s.set("disable-features",
        "site-per-process,Translate,BlinkGenPropertyTrees,BackForwardCache,SpareRendererForSitePerProcess,"
        "WebUIOmniboxPopup,WebUIOmniboxAimPopup");
  s.set("force-color-profile", "srgb");
  s.set("password-store", "basic");
  // What the probes add on top; headless and disable-dev-shm-usage are already there and
  // stay single. Whether the sandbox stays is the launch's choice (browser_launch.h).
  for (const char* name :
       {"headless", "disable-gpu", "disable-dev-shm-usage", "disable-software-rasterizer"}) {
    s.set(name);
  }
  s.set("window-size", "1920,1080");
  return s;
}

std::string hostResolverRules(const std::vector<config::ConnectTo>& entries) {
  std::string rules;
  for (const config::ConnectTo& e : entries) {
    if (!rules.empty()) rules += ", ";
    std::string from = hostPort(e.host.empty() ? "*" : e.host, e.port);
    std::string to = hostPort(e.addr.empty() ? e.host : e.addr, e.addrPort);
    rules += "MAP " + from + " " + to;
  }
  return rules;
}

Status addNetworkSwitches(const config::NetworkSettings& network, SwitchSet& switches) {
  std::string rules = hostResolverRules(network.connectTo);
  if (!rules.empty()) switches.set("host-resolver-rules", rules);
  // The first address; a streamer's own is its browser context's.
  if (auto proxy = network.firstProxy()) switches.set("proxy-server", proxy->forChromium());
  if (network.caFile.empty()) return std::nullopt;
  auto pins = spkiPinsFromPemFile(network.caFile);
  if (!pins.ok()) return pins.error();
  std::string list;
  for (const std::string& pin : pins.value()) list += (list.empty() ? "" : ",") + pin;
  switches.set("ignore-certificate-errors-spki-list", list);
  return std::nullopt;
}

}  // namespace ombrix::browser
