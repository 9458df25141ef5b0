/*
 * Gives the program's version twice, as text and as an integer.
 */
#pragma once

namespace ombrix {

inline constexpr const char* kAppVersion = "1.0.4";
inline constexpr int kAppVersionCode = 104;

}  // namespace ombrix
