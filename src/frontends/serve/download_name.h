#pragma once

#include <string>

namespace ombrix::serve {

// The Content-Disposition that saves a response as `utf8Name` (RFC 6266): the name
// percent-encoded in UTF-8 for browsers, beside an ASCII stand-in for older clients
// (non-ASCII bytes and quotes become "_").
[[nodiscard]] std::string attachmentDisposition(const std::string& utf8Name);

}  // namespace ombrix::serve
