#include "core/scheduler/proxy_spread.h"

#include <cstdint>

namespace ombrix::scheduler {

namespace {

// FNV-1a, then a finalizer that spreads its bits: the same on every system and every
// run, unlike std::hash.
std::uint64_t stableHash(const std::string& route, const std::string& streamer) {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (char c : route) add(static_cast<unsigned char>(c));
  add(0);
  for (char c : streamer) add(static_cast<unsigned char>(c));
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

}  // namespace

std::size_t spreadOver(const std::string& streamerKey, const std::vector<std::string>& routes) {
  std::size_t best = 0;
  std::uint64_t bestScore = 0;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const std::uint64_t score = stableHash(routes[i], streamerKey);
    if (i == 0 || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace ombrix::scheduler
