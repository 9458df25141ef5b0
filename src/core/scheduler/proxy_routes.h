#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/proxy_address.h"
#include "core/scheduler/request_budget.h"

namespace ombrix::scheduler {

// The ways to Douyin: one per address of [network] proxy/proxies (or one direct way when
// there is none), each with its own request budget, so that Douyin banning one address
// pauses only the streamers behind it. Streamers are spread over the ways stably (see
// spreadOver). The budgets live as long as this object, also those of addresses no
// longer listed, so a pointer to one stays good. Any thread.
class ProxyRoutes {
 public:
  struct Route {
    RequestBudget* budget = nullptr;            // never null
    std::optional<config::ProxyAddress> proxy;  // none: direct (no address configured)
    std::string key;                            // config::proxyKey; empty when direct
    // For the log, the page and the metrics: the address with its credentials masked,
    // or "direct".
    [[nodiscard]] std::string shown() const { return proxy ? proxy->shown() : "direct"; }
  };

  explicit ProxyRoutes(RequestBudget::Options options);

  // The addresses from now on (empty: direct). An address kept keeps its budget, its
  // pause included; the first way keeps the first budget whatever its address.
  void use(const std::vector<config::ProxyAddress>& addresses);

  // Every way, in the order of the settings; at least one.
  [[nodiscard]] std::vector<Route> routes() const;
  // The way of the streamer known by `streamerKey`.
  [[nodiscard]] Route routeOf(const std::string& streamerKey) const;
  [[nodiscard]] std::size_t size() const;
  // The first way's budget: what reads Douyin for no streamer in particular (a user's own
  // action, the follow feed) spends.
  [[nodiscard]] RequestBudget& first() { return *first_; }

  // The rate and the cap of every budget, as config.ini sets them now.
  void configure(double perSecond, int readsInFlight);
  // Every request counted by every budget.
  [[nodiscard]] std::int64_t counted() const;
  // Called as a pause of any way begins (see RequestBudget::setPauseListener), with the way.
  void setPauseListener(std::function<void(const Route&, std::chrono::milliseconds)> listener);

 private:
  [[nodiscard]] Route routeAtLocked(std::size_t i) const;
  void listenLocked(RequestBudget& budget, const Route& route);

  RequestBudget::Options options_;
  std::unique_ptr<RequestBudget> first_;

  mutable std::mutex mutex_;  // guards what follows
  std::vector<config::ProxyAddress> addresses_;
  std::vector<std::string> keys_;
  std::map<std::string, std::unique_ptr<RequestBudget>> others_;  // by key; never removed
  double perSecond_;
  int readsInFlight_;
  std::function<void(const Route&, std::chrono::milliseconds)> listener_;
};

}  // namespace ombrix::scheduler
