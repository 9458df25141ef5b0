/*
 * Receives text messages from the page, parses each into a call and runs it on a worker thread
 * that sends the answer back under the call's id. install must run before the page loads, since it
 * connects the signal, opens the channel and adds the script. Workers capture what they need
 * instead of the bridge itself, but they refer to the App, which must outlive them.
 */
#include "frontends/desktop/message_bridge.h"

#include <string>
#include <utility>

#include <webkit2/webkit2.h>

#include "frontends/bridge/method_table.h"
#include "core/log/logger.h"
#include "frontends/desktop/bridge_script.h"
#include "frontends/desktop/call_message.h"
#include "frontends/desktop/page_calls.h"
#include "frontends/desktop/thread_group.h"

namespace ombrix::desktop {

MessageBridge::MessageBridge(App& app, ThreadGroup& threads, std::shared_ptr<ViewLink> link,
                             std::shared_future<void> appReady)
    : app_(app), threads_(threads), link_(std::move(link)), appReady_(std::move(appReady)) {}

// The signal handler holds a raw pointer to this object, and the manager may outlive it, so the
// handler has to go first.
MessageBridge::~MessageBridge() {
  if (manager_ && handlerId_ != 0) g_signal_handler_disconnect(manager_.get(), handlerId_);
}

Status MessageBridge::install(WebKitUserContentManager* manager) {
  // Takes a reference of its own, so the destructor can still disconnect whatever the caller does
  // with its pointer.
  manager_.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager)));
  // Connected before the channel is registered, so no message can arrive unheard.
  std::string signal = std::string("script-message-received::") + kMessageChannel;
  handlerId_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler(manager, kMessageChannel)) {
    return Error("cannot register the page message channel");
  }
  // Injected at document start so that the bridge object exists before the page's own scripts run,
  // and only in the top frame.
  WebKitUserScript* script = webkit_user_script_new(
      bridgeScriptSource(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return std::nullopt;
}

void MessageBridge::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                    gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    OLOG("⚠️ 忽略非文本的页面消息");
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  static_cast<MessageBridge*>(self)->receive(text.get());
}

void MessageBridge::receive(const std::string& text) {
  auto message = parseCallMessage(text);
  // Without a parsed message there is no id to answer to, so logging is all that can be done.
  if (!message) {
    OLOG("⚠️ 忽略无法应答的页面消息: {}", message.error().message());
    return;
  }
  // Copied before message is moved into the lambda; the refusal path below still needs it.
  std::string id = message->id;
  auto work = [&app = app_, link = link_, ready = appReady_, call = std::move(message.value())] {
    // Blocks this worker, not the main thread, until start-up has finished or failed.
    ready.wait();
    // A call that has an id but is otherwise malformed is still answered, with its parse error, so
    // the page's promise does not stay pending.
    BridgeAnswer answer = call.invalid.empty() ? callBridge(app, call.method, call.args)
                                               : BridgeAnswer{false, nullptr, call.invalid};
    // Replace, not throw, on invalid UTF-8 inside a result (a name read from a page).
    std::string text = answer.ok ? answer.result.dump(-1, ' ', false,
                                                      nlohmann::json::error_handler_t::replace)
                                 : answer.error;
    sendAnswer(*link, call.id, answer.ok, text);
  };
  if (!threads_.spawn(std::move(work))) sendAnswer(*link_, id, false, "无法处理调用: 窗口正在关闭");
}

}  // namespace ombrix::desktop
