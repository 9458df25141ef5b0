#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace ombrix::desktop {

// The page is served from the files compiled into the program under this scheme and
// host; nothing is read from disk at run time.
inline constexpr std::string_view kPageScheme = "ombrix";
inline constexpr std::string_view kPageOrigin = "ombrix://app/";
inline constexpr std::string_view kStartPage = "ombrix://app/index.html";

// Main thread: registers the scheme on `context`. A path that names no embedded file
// gets a 404 answer. The recordings are not here: WebKit's media player reads no custom
// scheme (see window_media_server.h).
void registerPageScheme(WebKitWebContext* context);

// The Origin header of the page's own requests: kPageOrigin without its final "/".
[[nodiscard]] std::string pageOriginForFetch();

// Whether `uri` lies inside the embedded page (the only place the bridge is offered).
[[nodiscard]] bool isPageUri(std::string_view uri);

}  // namespace ombrix::desktop
