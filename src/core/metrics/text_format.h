#pragma once

#include <string>
#include <string_view>

namespace ombrix::metrics {

// Pieces of the Prometheus text exposition format (version 0.0.4).

// The Content-Type of a rendered registry.
inline constexpr const char* kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

// A sample value: integers without a fraction, others in their shortest exact form,
// "+Inf", "-Inf" and "NaN" as the format spells them.
[[nodiscard]] std::string formatValue(double value);

// A label value between its quotes: backslash, double quote and line feed escaped.
[[nodiscard]] std::string escapeLabelValue(std::string_view value);

// A HELP text: backslash and line feed escaped.
[[nodiscard]] std::string escapeHelp(std::string_view text);

}  // namespace ombrix::metrics
