// The way each streamer's reads go to Douyin: one of several [network] proxies, each with
// its own budget, or the program's one way.
#include "core/detector/detector.h"
#include "core/scheduler/proxy_routes.h"

namespace ombrix {

scheduler::ProxyRoutes::Route Detector::routeOf(const std::string& id) {
  scheduler::ProxyRoutes* routes = host_.routes();
  if (routes == nullptr || routes->size() <= 1) {
    scheduler::ProxyRoutes::Route one;
    one.budget = &host_.budget();
    return one;
  }
  return routes->routeOf(id);
}

std::size_t Detector::routeCount() {
  scheduler::ProxyRoutes* routes = host_.routes();
  return routes == nullptr ? 1 : routes->size();
}

}  // namespace ombrix
