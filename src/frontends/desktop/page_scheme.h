#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace ombrix {
class App;
}

namespace ombrix::desktop {

// The page is served from the files compiled into the program under this scheme and
// host; nothing is read from disk at run time.
inline constexpr std::string_view kPageScheme = "ombrix";
inline constexpr std::string_view kPageOrigin = "ombrix://app/";
inline constexpr std::string_view kStartPage = "ombrix://app/index.html";
// The recordings the page plays: kPageOrigin + kMediaFolder + the recording's id.
inline constexpr std::string_view kMediaFolder = "media/";

// Main thread: registers the scheme on `context`. A path that names no embedded file
// gets a 404 answer; media/<id> is the App's recording of that id, with HTTP ranges.
// `app` outlives the context.
void registerPageScheme(WebKitWebContext* context, App& app);

// Whether `uri` lies inside the embedded page (the only place the bridge is offered).
[[nodiscard]] bool isPageUri(std::string_view uri);

}  // namespace ombrix::desktop
