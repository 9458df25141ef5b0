#pragma once

namespace ombrix::desktop {

// Name of the web view's message channel: window.webkit.messageHandlers.<name>.
inline constexpr const char* kMessageChannel = "ombrix";

// The script injected into the page at document start. It defines `window.ombrix`:
//   call(method, ...args) -> Promise   resolves with the JSON result, rejects with the
//                                       error's text as a plain string
//   on(event, handler) -> unsubscribe   handler(payload) for each event from now on
// and two non-enumerable entry points the application uses to reach the page:
//   _settle(id, ok, text) and _deliver(event, text), both given JSON text.
[[nodiscard]] const char* bridgeScriptSource();

}  // namespace ombrix::desktop
