/*
 * Turns a request's Content-Length values into a refusal or nothing, checking their form before
 * converting the number.
 */
#include "frontends/serve/request_body.h"

#include <algorithm>
#include <cstdint>

namespace ombrix::serve {

std::optional<Refusal> checkAnnouncedLength(const std::vector<std::string>& contentLengths,
                                            std::size_t limit) {
  if (contentLengths.empty()) return std::nullopt;
  const std::string& first = contentLengths.front();
  // Eighteen digits stay below 2^64, so std::stoull below can neither throw nor overflow.
  bool plain = !first.empty() && first.size() <= 18 &&
               std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The comparison is textual: "5" sent twice passes, "5" beside "05" gives 400.
  bool agreed = std::all_of(contentLengths.begin(), contentLengths.end(),
                            [&](const std::string& v) { return v == first; });
  if (!plain || !agreed) return Refusal{400, "Content-Length 无效"};
  if (std::stoull(first) > limit) return Refusal{413, "请求体超过上限（" + std::to_string(limit) + " 字节）"};
  return std::nullopt;
}

}  // namespace ombrix::serve
