/*
 * Runs a call by name: callBridge searches the table from bridgeMethods for the name and runs its
 * handler on the App. An unknown name or a std::exception becomes a failed BridgeAnswer with a
 * message.
 */
#include "core/bridge/method_table.h"

#include "core/app/app.h"
#include "core/log/logger.h"
#include "core/storage/storage_json.h"

namespace ombrix {

namespace {

BridgeAnswer success(nlohmann::ordered_json result = nullptr) { return {true, std::move(result), {}}; }

nlohmann::ordered_json streamersJson(const std::vector<Streamer>& list) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& s : list) out.push_back(toJson(s));
  return out;
}

}  // namespace

const std::vector<BridgeMethod>& bridgeMethods() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<BridgeMethod> kMethods = {
      {"GetStreamers", [](App& app, const nlohmann::json&) {
         return success(streamersJson(app.GetStreamers()));
       }},
  };
  return kMethods;
}

BridgeAnswer callBridge(App& app, std::string_view method, const nlohmann::json& args) {
  for (const auto& m : bridgeMethods()) {
    if (m.name != method) continue;
    try {
      // Handlers can count on an array: an object or null arrives as an empty one.
      return m.handler(app, args.is_array() ? args : nlohmann::json::array());
    } catch (const std::exception& e) {
      OLOG("❌ 调用 {} 失败: {}", method, e.what());
      return {false, nullptr, e.what()};
    }
  }
  return {false, nullptr, "unknown method: " + std::string(method)};
}

}  // namespace ombrix
