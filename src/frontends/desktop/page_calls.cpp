/*
 * Builds the script calls that carry answers and events into the page. Both senders post a task to
 * the main thread, which packs the values into a GVariant dictionary and starts an asynchronous
 * function call in the web view. The dictionary's keys become the variable names that the function
 * body uses, so the two must be changed together.
 */
#include "frontends/desktop/page_calls.h"

#include <webkit2/webkit2.h>

#include "core/log/logger.h"
#include "frontends/desktop/gobject_ptr.h"

namespace ombrix::desktop {

namespace {

// GVariant strings must be valid UTF-8; a stray byte from a file name or a server
// answer becomes U+FFFD instead of being refused.
GVariant* utf8Variant(const std::string& text) {
  // The explicit length makes a NUL inside the text fail validation too, instead of silently
  // cutting the string there.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new_string(text.c_str());
  }
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return g_variant_new_string(valid.get());
}

// Completes the asynchronous call. The page function's result is of no interest but is owned here
// and must be released; a script exception arrives as the error.
void logFailure(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  if (value != nullptr) g_object_unref(value);
  if (error) OLOG("⚠️ 页面桥接调用失败: {}", error->message);
}

// The arguments come in as a floating reference, which WebKit takes over, so callers must not
// unref them. The -1 means that body is NUL-terminated.
void callPage(WebKitWebView* view, const char* body, GVariant* arguments) {
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr,
                                                 nullptr, logFailure, nullptr);
}

}  // namespace

void sendAnswer(ViewLink& link, const std::string& id, bool ok, const std::string& text) {
  // The strings are captured by value because the task may run after the caller has returned.
  link.post([id, ok, text](GtkWindow*, WebKitWebView* view) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "id", utf8Variant(id));
    // Only numbers, texts and dictionaries cross into the page; the flag goes as 1 or 0.
    g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_int32(ok ? 1 : 0));
    g_variant_builder_add(&args, "{sv}", "text", utf8Variant(text));
    // The comparison turns the number back into the boolean that the page's function expects.
    callPage(view, "window.ombrix._settle(id, ok === 1, text);", g_variant_builder_end(&args));
  });
}

void sendEvent(ViewLink& link, const std::string& event, const std::string& payloadJson) {
  link.post([event, payloadJson](GtkWindow*, WebKitWebView* view) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "name", utf8Variant(event));
    g_variant_builder_add(&args, "{sv}", "text", utf8Variant(payloadJson));
    callPage(view, "window.ombrix._deliver(name, text);", g_variant_builder_end(&args));
  });
}

}  // namespace ombrix::desktop
