#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace ombrix::test {

// A webhook's far end on loopback: keeps every POST to /hook (body and content type)
// and answers with the status given. With `hold`, each answer waits until release().
class WebhookReceiver {
 public:
  explicit WebhookReceiver(int status = 200, bool hold = false);
  ~WebhookReceiver();
  WebhookReceiver(const WebhookReceiver&) = delete;
  WebhookReceiver& operator=(const WebhookReceiver&) = delete;

  [[nodiscard]] std::string url() const { return server_.baseUrl() + "/hook"; }
  void release();
  // Waits until `n` requests have arrived; false when `bound` (a safety net) passed first.
  bool waitFor(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(60));
  [[nodiscard]] std::vector<std::string> bodies();
  [[nodiscard]] std::vector<std::string> contentTypes();

 private:
  const int status_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;  // guarded by mutex_
  std::vector<std::string> types_;   // guarded by mutex_
  bool held_;                        // guarded by mutex_
  LocalServer server_;  // last: stops before the rest goes
};

}  // namespace ombrix::test
