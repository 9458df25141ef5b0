// The program's clock as the page needs it: every time and day the page shows (file
// names, lists, filters, the timeline, the cards) is the program's, which may sit in
// another zone than the viewer's browser.
#include <chrono>

#include "core/app/app.h"
#include "platform/time.h"

namespace ombrix {

nlohmann::ordered_json App::GetProgramClock() {
  const auto now = std::chrono::system_clock::now();
  return {
      {"zone", platform::localZoneName()},
      {"utcOffsetMinutes", platform::utcOffsetSeconds(now) / 60},
      {"now", std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()},
  };
}

}  // namespace ombrix
