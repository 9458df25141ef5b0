/*
 * Keeps one total and a tally per address under a single mutex, so both change together whichever
 * thread opens or closes a connection.
 */
#include "frontends/serve/connection_count.h"

namespace ombrix::serve {

void ConnectionCount::add(const std::string& address) {
  std::lock_guard lock(mutex_);
  ++total_;
  ++byPeer_[address];
}

void ConnectionCount::remove(const std::string& address) {
  std::lock_guard lock(mutex_);
  --total_;
  auto it = byPeer_.find(address);
  // Dropping the entry at zero keeps the map as small as the set of connected addresses.
  if (it != byPeer_.end() && --it->second == 0) byPeer_.erase(it);
}

std::size_t ConnectionCount::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::size_t ConnectionCount::of(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = byPeer_.find(address);
  return it == byPeer_.end() ? 0 : it->second;
}

}  // namespace ombrix::serve
