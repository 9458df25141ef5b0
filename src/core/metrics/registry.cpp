/*
 * Owns the metrics and writes them out as Prometheus text. Registering wraps a metric in a
 * unique_ptr, appends it to entries_ and returns a reference to the object itself; render() later
 * walks entries_ and picks the sample writer by the type each variant holds. entries_ has no lock
 * of its own, so registration must be over before another thread renders. The values have their
 * own protection: atomics for counters and gauges, a mutex in each family and histogram.
 */
#include "core/metrics/registry.h"

#include "core/metrics/text_format.h"

namespace ombrix::metrics {

namespace {

// `{a="x",b="y"}`, with `extra` (a histogram's le) last; empty for no labels at all.
std::string labelText(const std::vector<std::string>& names, const std::vector<std::string>& values,
                      const std::string& extraName = {}, const std::string& extraValue = {}) {
  std::string out;
  auto add = [&](const std::string& name, const std::string& value) {
    // An empty out marks the first pair, so it opens the brace; later pairs get a comma.
    out += out.empty() ? "{" : ",";
    out += name + "=\"" + escapeLabelValue(value) + "\"";
  };
  // Stops at the shorter list, so a surplus name or value is dropped rather than read out of
  // range.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) add(names[i], values[i]);
  if (!extraName.empty()) add(extraName, extraValue);
  if (!out.empty()) out += "}";
  return out;
}

template <class Metric>
void renderFamily(std::string& out, const std::string& name, const Family<Metric>& family) {
  // forEach holds the family's mutex during this callback, so calling with() on the same family in
  // here would lock it twice.
  family.forEach([&](const std::vector<std::string>& values, const Metric& metric) {
    out += name + labelText(family.labelNames(), values) + " " + formatValue(metric.value()) + "\n";
  });
}

void renderHistogram(std::string& out, const std::string& name, const Histogram& histogram) {
  // One snapshot serves all the lines, so the +Inf bucket and _count agree even while observations
  // arrive.
  const Histogram::Snapshot s = histogram.snapshot();
  for (std::size_t i = 0; i < s.bounds.size(); ++i) {
    out += name + "_bucket" + labelText({}, {}, "le", formatValue(s.bounds[i])) + " " +
           formatValue(static_cast<double>(s.cumulative[i])) + "\n";
  }
  out += name + "_bucket{le=\"+Inf\"} " + formatValue(static_cast<double>(s.count)) + "\n";
  out += name + "_sum " + formatValue(s.sum) + "\n";
  out += name + "_count " + formatValue(static_cast<double>(s.count)) + "\n";
}

}  // namespace

// A family without label names has a single child, keyed by the empty list. Making it now lets the
// counter render as 0 before its first add.
Counter& Registry::counter(const std::string& name, const std::string& help) {
  return counterFamily(name, help, {}).with({});
}

Family<Counter>& Registry::counterFamily(const std::string& name, const std::string& help,
                                         std::vector<std::string> labelNames) {
  auto family = std::make_unique<Family<Counter>>(std::move(labelNames));
  // Taken before the move empties the pointer; the family stays where it is on the heap, even when
  // entries_ grows.
  auto& ref = *family;
  entries_.push_back({name, help, std::move(family)});
  return ref;
}

Gauge& Registry::gauge(const std::string& name, const std::string& help) {
  auto family = std::make_unique<Family<Gauge>>(std::vector<std::string>{});
  auto& ref = family->with({});
  entries_.push_back({name, help, std::move(family)});
  return ref;
}

Family<Gauge>& Registry::gaugeFamily(const std::string& name, const std::string& help,
                                     std::vector<std::string> labelNames) {
  auto family = std::make_unique<Family<Gauge>>(std::move(labelNames));
  auto& ref = *family;
  entries_.push_back({name, help, std::move(family)});
  return ref;
}

Histogram& Registry::histogram(const std::string& name, const std::string& help, std::vector<double> bounds) {
  auto histogram = std::make_unique<Histogram>(std::move(bounds));
  auto& ref = *histogram;
  entries_.push_back({name, help, std::move(histogram)});
  return ref;
}

std::string Registry::render() const {
  std::string out;
  for (const Entry& e : entries_) {
    // The type comes from the variant's alternative, so a new kind of metric needs a branch here
    // and below, or it would be treated as a histogram.
    const char* type = std::holds_alternative<std::unique_ptr<Family<Counter>>>(e.metric) ? "counter"
                       : std::holds_alternative<std::unique_ptr<Family<Gauge>>>(e.metric) ? "gauge"
                                                                                           : "histogram";
    out += "# HELP " + e.name + " " + escapeHelp(e.help) + "\n";
    out += "# TYPE " + e.name + " " + type + "\n";
    if (const auto* c = std::get_if<std::unique_ptr<Family<Counter>>>(&e.metric)) {
      renderFamily(out, e.name, **c);
    } else if (const auto* g = std::get_if<std::unique_ptr<Family<Gauge>>>(&e.metric)) {
      renderFamily(out, e.name, **g);
    } else {
      renderHistogram(out, e.name, *std::get<std::unique_ptr<Histogram>>(e.metric));
    }
  }
  return out;
}

}  // namespace ombrix::metrics
