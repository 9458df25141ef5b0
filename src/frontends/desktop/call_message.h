#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace ombrix::desktop {

// One call from the page: {"id": text, "method": text, "args": [...]}, sent as JSON text
// over the web view's message channel.
struct CallMessage {
  std::string id;  // chosen by the page, echoed in the answer
  std::string method;
  nlohmann::json args = nlohmann::json::array();
  std::string invalid;  // why the call itself is malformed; answered as an error
};

// Reads one message. A message without a usable id cannot be answered and is an error;
// missing args mean no arguments; a wrong method or args type is reported in `invalid`.
[[nodiscard]] Result<CallMessage> parseCallMessage(const std::string& text);

}  // namespace ombrix::desktop
