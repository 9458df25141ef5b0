#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/error.h"

namespace ombrix::browser {

// Chrome command-line switches keyed by name: a switch set twice is passed once, with
// the value set last. Order on the command line does not matter to Chrome.
class SwitchSet {
 public:
  // An empty value gives the bare switch "--name".
  void set(const std::string& name, const std::string& value = {});
  void remove(const std::string& name);
  [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
  [[nodiscard]] std::size_t size() const { return switches_.size(); }

  // "--name" or "--name=value", one argument each, in name order.
  [[nodiscard]] std::vector<std::string> arguments() const;

 private:
  std::map<std::string, std::string> switches_;
};

// The automation client's standard switches plus the headless ones the probes add;
// never --no-sandbox, which only the launch adds where the sandbox cannot run.
[[nodiscard]] SwitchSet headlessSwitches();

// "MAP host:port addr:port, ..." for --host-resolver-rules: each connect-to entry sends
// the browser's connections for host:port to addr:port, while TLS still checks the
// certificate against host. Empty when there are no entries.
[[nodiscard]] std::string hostResolverRules(const std::vector<config::ConnectTo>& entries);

// Adds the switches that carry the [network] settings: the connect-to entries as host
// resolver rules, and the extra trusted certificate of ca_file as a public-key pin
// (only chains holding that exact key are accepted besides the system's roots). An
// error when ca_file is set but holds no usable certificate.
[[nodiscard]] Status addNetworkSwitches(const config::NetworkSettings& network, SwitchSet& switches);

}  // namespace ombrix::browser
