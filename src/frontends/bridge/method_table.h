#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix {

class App;

// The answer to one call from the page: a result, or the error's text.
struct BridgeAnswer {
  bool ok = true;
  nlohmann::ordered_json result;  // null for methods whose only result is the error
  std::string error;
};

// One bound method: its name on the page and its handler. The arguments arrive as the
// page's JSON array, in order.
struct BridgeMethod {
  std::string_view name;
  std::function<BridgeAnswer(App&, const nlohmann::json& args)> handler;
};

// Every method of App that the page can reach. The only contract between the page and
// the application; each transport just carries it.
[[nodiscard]] const std::vector<BridgeMethod>& bridgeMethods();

// Runs one call. An unknown method, malformed arguments or an exception become an error
// answer, so the page's promise never stays pending and nothing escapes the caller's
// thread.
[[nodiscard]] BridgeAnswer callBridge(App& app, std::string_view method,
                                      const nlohmann::json& args);

}  // namespace ombrix
