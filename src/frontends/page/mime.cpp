/*
 * Maps a path's ending to a MIME type, trying a fixed list in order and falling back to generic
 * binary.
 */
#include "frontends/page/embedded_files.h"

namespace ombrix::embedded {

std::string_view mimeTypeFor(std::string_view path) {
  auto endsWith = [&](std::string_view ext) {
    // The size test comes first: for "a.js" against ".html", 4 - 5 would wrap to a huge unsigned
    // offset and substr would throw.
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (endsWith(".html")) return "text/html";
  if (endsWith(".js")) return "text/javascript";
  if (endsWith(".css")) return "text/css";
  if (endsWith(".txt")) return "text/plain";
  if (endsWith(".svg")) return "image/svg+xml";
  if (endsWith(".png")) return "image/png";
  if (endsWith(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace ombrix::embedded
