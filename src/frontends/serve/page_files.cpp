#include "frontends/serve/page_files.h"

#include "frontends/page/embedded_files.h"

namespace ombrix::serve {

std::string withTokenMeta(std::string_view html, const std::string& token) {
  // The token is 64 hex digits, so it needs no escaping inside the attribute.
  std::string meta = "\n<meta name=\"ombrix-token\" content=\"" + token + "\">";
  std::string out(html);
  std::size_t head = out.find("<head>");
  if (head == std::string::npos) return meta + out;
  // After the charset declaration, which must come first in the head.
  std::size_t charset = out.find("<meta charset", head);
  std::size_t at = head + 6;
  if (charset != std::string::npos) {
    std::size_t end = out.find('>', charset);
    if (end != std::string::npos) at = end + 1;
  }
  out.insert(at, meta);
  return out;
}

std::optional<PageFile> pageFile(std::string_view requestPath, const std::string& token) {
  std::string path(requestPath == "/" ? "/index.html" : requestPath);
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.erase(0, 1);
  const auto& files = embedded::files();
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  std::string type(embedded::mimeTypeFor(path));
  if (type.rfind("text/", 0) == 0) type += "; charset=utf-8";
  if (path == "index.html") return PageFile{withTokenMeta(it->second, token), type};
  return PageFile{std::string(it->second), type};
}

}  // namespace ombrix::serve
