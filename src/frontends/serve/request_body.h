#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frontends/serve/request_guard.h"

namespace ombrix::serve {

// The body size a request announces, judged before a byte of the body is read, so that
// no length can make the server wait for or skip data: every Content-Length value must
// be the same plain decimal number (no sign, no other character, at most 18 digits);
// otherwise 400. A number above `limit` gives 413. No value (a chunked body, or one that
// ends with the connection) is left to the reader, which stops at `limit`.
[[nodiscard]] std::optional<Refusal> checkAnnouncedLength(const std::vector<std::string>& contentLengths,
                                                          std::size_t limit);

}  // namespace ombrix::serve
