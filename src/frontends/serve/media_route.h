#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace ombrix {
class App;
}

namespace ombrix::serve {

// Where the recordings are served: kMediaPath + the recording's id.
inline constexpr const char* kMediaPath = "/media/";

// GET /media/<id>?key=<media key>: the recording with that id, with one HTTP range (a
// seek in a large file starts at once); a range outside the file is 416, several ranges
// get the whole file; with &download=1, saved under its own name; with &chat=1, the
// recording's chat (.jsonl beside it) instead, 404 when it has none. The id is all that
// names the file: the App hands out only regular files under the save path. A wrong key
// is refused, an unknown id is 404.
void serveRecording(App& app, const std::string& mediaKey, const httplib::Request& req, httplib::Response& res);

}  // namespace ombrix::serve
