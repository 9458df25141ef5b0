// The list and the settings as events: every open page (the window, served pages on
// other machines) follows a change made in any of them.
#include "core/app/app.h"
#include "core/storage/storage_json.h"

namespace ombrix {

void App::announceStreamers() {
  auto shell = ctx.load();
  if (!shell) return;
  auto list = nlohmann::ordered_json::array();
  for (const auto& s : streamers) list.push_back(toJson(s));
  shell->emit("streamers:changed", nlohmann::json{{"streamers", std::move(list)}});
}

void App::announceSettings() {
  auto shell = ctx.load();
  if (!shell) return;
  shell->emit("settings:changed", toJson(GetSettings()));
}

}  // namespace ombrix
