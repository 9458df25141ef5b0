#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix::serve {

// One file of the embedded page as the server sends it.
struct PageFile {
  std::string body;
  std::string contentType;
};

// The embedded file for a request path ("/" is index.html); nullopt when there is none.
// index.html carries the session token in <meta name="ombrix-token">, where the page's
// HTTP transport reads it.
[[nodiscard]] std::optional<PageFile> pageFile(std::string_view requestPath, const std::string& token);

// `html` with the token's meta element placed at the start of its head.
[[nodiscard]] std::string withTokenMeta(std::string_view html, const std::string& token);

}  // namespace ombrix::serve
