#pragma once

#include <string>
#include <vector>

namespace ombrix::bench {

// detector_bench proxies [N] [seconds]: N streamers (default 300) at the defaults, no
// follow feed, first with no proxy, then behind two (tinyproxy on 127.0.0.2, microsocks
// on 127.0.0.3), then with the fake banning the first of the two. Prints a table.
int proxiesScenario(const std::vector<std::string>& args);

}  // namespace ombrix::bench
