#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace ombrix::test {

// A message service's far end on loopback (ntfy, a robot webhook, a bot API): keeps
// every request to any path and answers each with the status and JSON body given.
class ServiceReceiver {
 public:
  struct Received {
    std::string method;
    std::string path;    // as sent, percent escapes and all, without the query
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;  // names as httplib folds them
    std::map<std::string, std::string> form;     // a form body's fields, decoded
    std::string body;
    [[nodiscard]] std::string header(const std::string& name) const;
  };

  explicit ServiceReceiver(int status = 200, std::string answer = "{}");
  ~ServiceReceiver();
  ServiceReceiver(const ServiceReceiver&) = delete;
  ServiceReceiver& operator=(const ServiceReceiver&) = delete;

  // "http://127.0.0.1:PORT".
  [[nodiscard]] std::string baseUrl() const { return server_.baseUrl(); }
  void answer(int status, std::string body);
  // Waits until `n` requests have arrived; false when `bound` (a safety net) passed first.
  bool waitFor(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(60));
  [[nodiscard]] std::vector<Received> requests();

 private:
  void keep(const httplib::Request& req, httplib::Response& res);

  std::mutex mutex_;
  std::condition_variable changed_;
  int status_;                      // guarded by mutex_
  std::string answer_;              // guarded by mutex_
  std::vector<Received> received_;  // guarded by mutex_
  LocalServer server_;  // last: stops before the rest goes
};

}  // namespace ombrix::test
