#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/metrics/metric.h"
#include "core/metrics/metric_family.h"

namespace ombrix::metrics {

// The metrics of one program, rendered in the Prometheus text format. Metrics are
// registered while the registry is built, before it is shared; they are updated and
// rendered from any thread after that. Names follow Prometheus' rules (counters end in
// "_total"); the registry does not check them.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  Counter& counter(const std::string& name, const std::string& help);
  Family<Counter>& counterFamily(const std::string& name, const std::string& help,
                                 std::vector<std::string> labelNames);
  Gauge& gauge(const std::string& name, const std::string& help);
  Family<Gauge>& gaugeFamily(const std::string& name, const std::string& help, std::vector<std::string> labelNames);
  Histogram& histogram(const std::string& name, const std::string& help, std::vector<double> bounds);

  // Every metric in the order registered: its HELP and TYPE lines, then its samples.
  [[nodiscard]] std::string render() const;

 private:
  struct Entry {
    std::string name;
    std::string help;
    std::variant<std::unique_ptr<Family<Counter>>, std::unique_ptr<Family<Gauge>>, std::unique_ptr<Histogram>> metric;
  };
  std::vector<Entry> entries_;
};

}  // namespace ombrix::metrics
