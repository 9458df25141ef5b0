/*
 * Reads a page message in the order that decides who hears of a flaw: without an id the caller
 * gets an Error, and once the id is known a flaw goes into `invalid`, so that it can be answered.
 */
#include "frontends/desktop/call_message.h"

namespace ombrix::desktop {

namespace {

// Ids are short tokens made by the page's bridge script; anything longer is not ours.
constexpr std::size_t kMaxIdLength = 128;

}  // namespace

Result<CallMessage> parseCallMessage(const std::string& text) {
  // Bad JSON gives a discarded value here, not an exception.
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return Error("bridge message is not a JSON object");
  auto id = doc.find("id");
  // An id of 128 bytes passes, one of 129 does not.
  if (id == doc.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
      id->get_ref<const std::string&>().size() > kMaxIdLength) {
    return Error("bridge message has no valid id");
  }
  CallMessage message;
  message.id = id->get<std::string>();
  auto method = doc.find("method");
  if (method == doc.end() || !method->is_string()) {
    message.invalid = "bridge call has no method name";
    return message;
  }
  message.method = method->get<std::string>();
  auto args = doc.find("args");
  // Leaves the default, an empty array.
  if (args == doc.end() || args->is_null()) return message;
  if (!args->is_array()) {
    message.invalid = "bridge call arguments must be an array";
    return message;
  }
  message.args = std::move(*args);
  return message;
}

}  // namespace ombrix::desktop
