/*
 * Normalises, resolves and rewrites addresses through libcurl's URL handle, and builds
 * form-encoded text by hand. The address functions all start from parse, which returns a loaded
 * handle or null, and read results back through getPart. Owning types hold the handles and strings
 * curl allocates, so early returns release them.
 */
#include "core/http/http_url.h"

#include "core/http/http_curl.h"

namespace ombrix::http {
namespace {

// Lenient on the way in (spaces, raw UTF-8), strict about the shape of the address.
constexpr unsigned int kParseFlags = CURLU_ALLOW_SPACE | CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME;

detail::UrlHandle parse(std::string_view url) {
  if (!detail::ensureCurlReady()) return nullptr;
  detail::UrlHandle handle(curl_url());
  if (!handle) return nullptr;
  // A string_view need not end in a NUL, which curl's C interface relies on, hence the copy.
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK) {
    return nullptr;
  }
  return handle;
}

// A part the address lacks, such as a fragment, gives nullopt just as a failure does. curl
// allocates the text, so it is copied out before `owned` frees it.
std::optional<std::string> getPart(CURLU* handle, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK) return std::nullopt;
  detail::CurlText owned(raw);
  return std::string(owned.get());
}

}  // namespace

std::optional<std::string> normaliseUrl(std::string_view url) {
  auto handle = parse(url);
  if (!handle) return std::nullopt;
  return getPart(handle.get(), CURLUPART_URL);
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
  auto handle = parse(base);
  if (!handle) return std::nullopt;
  // Setting a URL on a handle that holds one resolves it as a reference against it.
  const std::string text(reference);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return getPart(handle.get(), CURLUPART_URL);
}

std::string hostOf(std::string_view url) {
  auto handle = parse(url);
  if (!handle) return {};
  return getPart(handle.get(), CURLUPART_HOST).value_or(std::string());
}

std::optional<std::string> replaceQuery(std::string_view url, std::string_view query) {
  auto handle = parse(url);
  if (!handle) return std::nullopt;
  // The new query is appended as text: curl would rewrite its %XX escapes in lower case.
  const std::optional<std::string> fragment = getPart(handle.get(), CURLUPART_FRAGMENT);
  // A null value removes a part. The fragment has to go too, or the new query would land behind it
  // and become part of it.
  if (curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::optional<std::string> out = getPart(handle.get(), CURLUPART_URL);
  if (!out) return std::nullopt;
  if (!query.empty()) *out += "?" + std::string(query);
  if (fragment) *out += "#" + *fragment;
  return out;
}

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7f; a signed char could index
  // before kHex.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // '/' is 0x2F, so the digits at 2 and 15 give "%2F".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

// {"a b": "1", "c": "&"} gives "a+b=1&c=%26". An empty map gives an empty string, which
// replaceQuery takes as dropping the query.
std::string encodeForm(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += queryEscape(key);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

}  // namespace ombrix::http
