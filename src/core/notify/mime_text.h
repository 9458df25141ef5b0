#pragma once

#include <string>
#include <string_view>

namespace ombrix::notify {

// Text in the forms mail and HTTP headers carry: both are ASCII-only on the wire.

// Standard base64 with padding.
[[nodiscard]] std::string base64(std::string_view bytes);

// `text` as it may stand in a header value: as is when it is printable ASCII, else as
// RFC 2047 encoded words ("=?UTF-8?B?...?=", separated by blanks), each at most 75
// characters and never splitting a UTF-8 character.
[[nodiscard]] std::string headerText(std::string_view text);

// The body as base64 lines of 76 characters, each ended by CRLF.
[[nodiscard]] std::string base64Lines(std::string_view bytes);

}  // namespace ombrix::notify
