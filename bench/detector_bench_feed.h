#pragma once

#include <string>
#include <vector>

namespace ombrix::bench {

// `detector_bench feed ...`: go-lives of a long list caught with and without the follow
// feed (see the comment at the top of detector_bench_feed.cpp). Returns the exit code.
int feedBench(const std::vector<std::string>& args);

}  // namespace ombrix::bench
