#pragma once

#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace ombrix {
class App;
}

namespace ombrix::desktop {

// Answers a request of the page scheme for media/<id>: the App's recording with that id,
// the part a Range header asks for (206) or the whole file, else 404. Only the App names
// the file: a regular file under the save path.
void serveRecording(WebKitURISchemeRequest* request, App& app, std::string_view id);

}  // namespace ombrix::desktop
