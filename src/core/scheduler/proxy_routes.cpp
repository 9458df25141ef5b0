/*
 * Spreads streamers over the configured proxies, giving each route its own RequestBudget. The
 * first address uses first_ and later ones use budgets in others_, found by proxy key; with no
 * addresses there is still one route, without a proxy, on first_. Public methods lock mutex_, and
 * those ending in Locked expect it to be held.
 */
#include "core/scheduler/proxy_routes.h"

#include <algorithm>

#include "core/config/proxy_list.h"
#include "core/scheduler/proxy_spread.h"

namespace ombrix::scheduler {

ProxyRoutes::ProxyRoutes(RequestBudget::Options options)
    : options_(options), first_(std::make_unique<RequestBudget>(options)), perSecond_(options.perSecond), readsInFlight_(options.readsInFlight) {}

void ProxyRoutes::use(const std::vector<config::ProxyAddress>& addresses) {
  std::lock_guard lock(mutex_);
  addresses_ = addresses;
  keys_.clear();
  for (const config::ProxyAddress& a : addresses_) keys_.push_back(config::proxyKey(a));
  for (std::size_t i = 1; i < keys_.size(); ++i) {
    // Nothing here erases from others_, so an address that leaves the list and returns gets its
    // old budget back.
    auto& budget = others_[keys_[i]];
    if (!budget) {
      budget = std::make_unique<RequestBudget>(options_);
      // options_ still holds the values given at construction, so a new budget also needs the
      // limits last set through configure().
      budget->configure(perSecond_, readsInFlight_);
    }
  }
  // Each budget's log line and listener name its address as it is now.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, keys_.size()); ++i) {
    Route route = routeAtLocked(i);
    route.budget->setLabel(keys_.size() > 1 ? route.shown() : "");
    listenLocked(*route.budget, route);
  }
}

// With addresses present, i must be below their number, and use() must already have made the
// budget, or at() throws.
ProxyRoutes::Route ProxyRoutes::routeAtLocked(std::size_t i) const {
  Route route;
  if (addresses_.empty()) {
    route.budget = first_.get();
    return route;
  }
  route.proxy = addresses_[i];
  route.key = keys_[i];
  route.budget = i == 0 ? first_.get() : others_.at(keys_[i]).get();
  return route;
}

void ProxyRoutes::listenLocked(RequestBudget& budget, const Route& route) {
  if (!listener_) {
    budget.setPauseListener(nullptr);
    return;
  }
  // The callback holds copies of the listener and route, so a change to either reaches a budget
  // only when this is called again.
  budget.setPauseListener([listener = listener_, route](std::chrono::milliseconds pause) { listener(route, pause); });
}

std::vector<ProxyRoutes::Route> ProxyRoutes::routes() const {
  std::lock_guard lock(mutex_);
  std::vector<Route> out;
  for (std::size_t i = 0; i < std::max<std::size_t>(1, keys_.size()); ++i) out.push_back(routeAtLocked(i));
  return out;
}

ProxyRoutes::Route ProxyRoutes::routeOf(const std::string& streamerKey) const {
  std::lock_guard lock(mutex_);
  // The index does not matter while the list is empty, since routeAtLocked then returns the single
  // route.
  return routeAtLocked(spreadOver(streamerKey, keys_));
}

std::size_t ProxyRoutes::size() const {
  std::lock_guard lock(mutex_);
  return std::max<std::size_t>(1, keys_.size());
}

void ProxyRoutes::configure(double perSecond, int readsInFlight) {
  std::lock_guard lock(mutex_);
  // Kept for budgets that a later use() creates.
  perSecond_ = perSecond;
  readsInFlight_ = readsInFlight;
  first_->configure(perSecond, readsInFlight);
  for (auto& [key, budget] : others_) budget->configure(perSecond, readsInFlight);
}

std::int64_t ProxyRoutes::counted() const {
  std::lock_guard lock(mutex_);
  std::int64_t total = first_->counted();
  // Budgets whose address has left the list still count, so changing the list does not lower the
  // total.
  for (const auto& [key, budget] : others_) total += budget->counted();
  return total;
}

void ProxyRoutes::setPauseListener(std::function<void(const Route&, std::chrono::milliseconds)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
  for (std::size_t i = 0; i < std::max<std::size_t>(1, keys_.size()); ++i) {
    Route route = routeAtLocked(i);
    listenLocked(*route.budget, route);
  }
}

}  // namespace ombrix::scheduler
