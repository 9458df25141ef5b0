#pragma once

#include <string>
#include <vector>

namespace ombrix {
class App;
}

namespace ombrix::cli {

// `resolve TEXT`: what adding TEXT would give (link, name, platform) or the refusal, as
// one JSON object on standard output; nothing is saved. 0 when it could answer.
int resolveCommand(App& app, const std::string& text);

// `probe LINK`: one watch cycle's look at a streamer, as one JSON object. 0 when the
// room data could be read.
int probeCommand(App& app, const std::string& link);

}  // namespace ombrix::cli
