#pragma once

#include <cstdint>

namespace ombrix {

// The bounds the page offers for the detectionInterval setting, and the value it shows
// when the setting is unset (0).
inline constexpr std::int64_t kMinInterval = 5;
inline constexpr std::int64_t kMaxInterval = 60;
inline constexpr std::int64_t kDefaultInterval = 15;

struct CycleInterval {
  std::int64_t seconds = kDefaultInterval;
  bool clamped = false;  // the setting lay outside the bounds
};

// The interval in seconds a detectionInterval setting gives: 0 (unset) is the default
// the page shows, other values outside 5..60 are clamped to the nearer bound.
[[nodiscard]] CycleInterval cycleInterval(std::int64_t setting);

}  // namespace ombrix
