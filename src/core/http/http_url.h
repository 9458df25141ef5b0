#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::http {

// Addresses as libcurl's URL parser sees them. Spaces and bytes above 0x7f are
// percent-encoded on the way in, so a hand-written address still forms a request.

// The absolute address in normal form; nullopt when it is not an absolute address.
[[nodiscard]] std::optional<std::string> normaliseUrl(std::string_view url);

// `reference` (a Location value: absolute, scheme-relative, absolute path or relative
// path) resolved against the absolute address `base`; nullopt when it does not parse.
[[nodiscard]] std::optional<std::string> resolveReference(std::string_view base,
                                                          std::string_view reference);

// The host name of an absolute address, without port; empty when it does not parse.
[[nodiscard]] std::string hostOf(std::string_view url);

// `url` with its query replaced by `query` (already encoded; empty drops the query);
// nullopt when `url` does not parse.
[[nodiscard]] std::optional<std::string> replaceQuery(std::string_view url,
                                                      std::string_view query);

// application/x-www-form-urlencoded escaping: A-Z a-z 0-9 - _ . ~ are kept, a space
// becomes '+', every other byte %XX with upper-case hex digits.
[[nodiscard]] std::string queryEscape(std::string_view text);

// "k=v&k=v" with escaped keys and values; a std::map already yields keys in ascending
// byte order.
[[nodiscard]] std::string encodeForm(const std::map<std::string, std::string>& fields);

}  // namespace ombrix::http
