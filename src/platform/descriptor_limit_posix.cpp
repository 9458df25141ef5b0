#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ombrix::platform {

namespace {

std::int64_t asNumber(rlim_t value) {
  return value == RLIM_INFINITY ? -1 : static_cast<std::int64_t>(value);
}

// Linux refuses an unlimited soft limit on descriptors (the kernel caps it at
// fs.nr_open); this many is far beyond what the program opens.
constexpr rlim_t kUnlimitedStandIn = rlim_t{1} << 20;

}  // namespace

Result<DescriptorLimitChange> raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Error(std::string("getrlimit(RLIMIT_NOFILE): ") + std::strerror(errno));
  }
  DescriptorLimitChange change;
  change.before = {asNumber(limit.rlim_cur), asNumber(limit.rlim_max)};
  change.after = change.before;
  if (limit.rlim_cur == limit.rlim_max) return change;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  int rc = ::setrlimit(RLIMIT_NOFILE, &raised);
  if (rc != 0 && limit.rlim_max == RLIM_INFINITY && limit.rlim_cur < kUnlimitedStandIn) {
    raised.rlim_cur = kUnlimitedStandIn;
    rc = ::setrlimit(RLIMIT_NOFILE, &raised);
  }
  if (rc != 0) return Error(std::string("setrlimit(RLIMIT_NOFILE): ") + std::strerror(errno));
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) == 0) change.after = {asNumber(now.rlim_cur), asNumber(now.rlim_max)};
  return change;
}

}  // namespace ombrix::platform
