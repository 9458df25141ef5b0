#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace ombrix::serve {

// The server's open connections, in all and by peer address: a connection is counted
// from its acceptance until it is closed, on whichever thread that is.
class ConnectionCount {
 public:
  void add(const std::string& address);
  void remove(const std::string& address);

  [[nodiscard]] std::size_t total() const;
  [[nodiscard]] std::size_t of(const std::string& address) const;

 private:
  mutable std::mutex mutex_;
  std::size_t total_ = 0;                        // guarded by mutex_
  std::map<std::string, std::size_t> byPeer_;    // guarded by mutex_; no zero counts
};

}  // namespace ombrix::serve
