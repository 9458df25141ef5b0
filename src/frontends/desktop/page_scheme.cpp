/*
 * Serves the page's own files to the web view from a table in memory. Registration ties the scheme
 * to one handler, which checks the address, looks the path up and answers with 200 and the file,
 * or logs the address and answers 404. Both answers go through the same helper, which keeps only a
 * pointer to the body.
 */
#include "frontends/desktop/page_scheme.h"

#include <string>

#include <webkit2/webkit2.h>

#include "core/log/logger.h"
#include "frontends/desktop/gobject_ptr.h"
#include "frontends/page/embedded_files.h"

namespace ombrix::desktop {

namespace {

// Doubles as the 404's reason phrase through data(), so it must stay a literal that ends in a null
// character.
constexpr std::string_view kNotFound = "Not Found";

// The embedded file for a request path ("/index.html" -> "index.html"; "/" -> index).
const std::string_view* findFile(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The map compares std::string keys only, hence the copy of the view.
  std::string key = path.empty() ? std::string("index.html") : std::string(path);
  const auto& files = embedded::files();
  auto it = files.find(key);
  return it == files.end() ? nullptr : &it->second;
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view body,
            const std::string& contentType) {
  // The bytes live for the whole process (static data), so the stream does not copy them.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      body.data(), static_cast<gssize>(body.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        status == 200 ? nullptr : kNotFound.data());
  webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void servePage(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The order matters: a foreign host is turned away first, and a null path must not reach
  // findFile, whose string_view cannot be built from null.
  const std::string_view* file = isPageUri(uri) && path != nullptr ? findFile(path) : nullptr;
  if (file == nullptr) {
    OLOG("⚠️ 页面文件不存在: {}", uri);
    finish(request, 404, kNotFound, "text/plain; charset=utf-8");
    return;
  }
  std::string type(embedded::mimeTypeFor(path));
  // "text/html" becomes "text/html; charset=utf-8", while "image/png" stays as it is.
  if (type.starts_with("text/")) type += "; charset=utf-8";
  finish(request, 200, *file, type);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), servePage, nullptr, nullptr);
  // A secure scheme gives the page a secure context; CORS-enabled lets it fetch its own
  // files.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string pageOriginForFetch() {
  std::string_view origin = kPageOrigin;
  origin.remove_suffix(1);
  return std::string(origin);
}

bool isPageUri(std::string_view uri) { return uri.starts_with(kPageOrigin); }

}  // namespace ombrix::desktop
