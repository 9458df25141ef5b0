/*
 * Decides from a request's path and headers whether it may go on, answering with a refusal or
 * nothing. The constructor turns the served address into a set of accepted Host values. check()
 * then tests the Host, the password and, for /api/ paths, the Origin and the token, and stops at
 * the first failure. The password and the token are both compared through secretsEqual().
 */
#include "frontends/serve/request_guard.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ombrix::serve {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "host" and "port" of a Host header; port -1 when absent.
std::pair<std::string, int> splitHostHeader(std::string_view header) {
  std::string_view host = header;
  std::string_view port;
  // An IPv6 address holds colons itself, so the brackets are taken first: "[::1]:8075" gives "::1"
  // and 8075.
  if (!header.empty() && header.front() == '[') {
    std::size_t close = header.find(']');
    if (close == std::string_view::npos) return {"", -1};
    host = header.substr(1, close - 1);
    if (close + 1 < header.size()) {
      if (header[close + 1] != ':') return {"", -1};
      port = header.substr(close + 2);
    }
  } else if (std::size_t colon = header.find(':'); colon != std::string_view::npos) {
    host = header.substr(0, colon);
    port = header.substr(colon + 1);
  }
  if (port.empty()) return {std::string(host), -1};
  auto number = parsePort(port);
  // -2 keeps a port that does not parse apart from an absent one (-1), which hostAllowed() accepts
  // when serving on port 80.
  return {std::string(host), number ? number.value() : -2};
}

}  // namespace

RequestGuard::RequestGuard(const ListenAddress& served, std::string token, std::string password)
    : port_(served.port),
      anyAddressLiteral_(isWildcardHost(served.host)),
      token_(std::move(token)),
      password_(std::move(password)) {
  auto add = [&](const std::string& host) {
    ListenAddress a{host, served.port};
    hosts_.insert(lower(a.authority()));
    // Browsers leave out the default port.
    if (served.port == 80) hosts_.insert(lower(a.authority().substr(0, a.authority().rfind(':'))));
  };
  add(served.host);
  if (isLoopbackHost(served.host) || anyAddressLiteral_) {
    add("localhost");
    add("127.0.0.1");
    add("::1");
  }
}

bool RequestGuard::hostAllowed(std::string_view host) const {
  if (hosts_.count(lower(host)) > 0) return true;
  if (!anyAddressLiteral_) return false;
  auto [name, port] = splitHostHeader(host);
  bool portMatches = port == port_ || (port == -1 && port_ == 80);
  return portMatches && isAddressLiteral(name);
}

bool RequestGuard::passwordMatches(const std::optional<std::string>& authorization) const {
  if (!authorization) return false;
  std::string_view value = *authorization;
  constexpr std::string_view kScheme = "basic ";
  // The scheme is matched in any letter case, and a header with nothing after it is refused.
  if (value.size() <= kScheme.size() || lower(value.substr(0, kScheme.size())) != kScheme) return false;
  auto decoded = decodeBase64(value.substr(kScheme.size()));
  if (!decoded) return false;
  // Splits at the first colon, so the password may contain colons; the user name is ignored.
  // "me:a:b" is checked as "a:b".
  std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  return secretsEqual(std::string_view(*decoded).substr(colon + 1), password_);
}

std::optional<Refusal> RequestGuard::check(const RequestFacts& request) const {
  // Must stay first: the Origin test below dereferences the host without checking it again.
  if (!request.host || !hostAllowed(*request.host)) {
    return Refusal{403, "Host 不是本服务的地址"};
  }
  if (!password_.empty() && !passwordMatches(request.authorization)) {
    return Refusal{401, "需要密码"};
  }
  // Other paths need no token from this guard.
  if (request.path.rfind("/api/", 0) != 0) return std::nullopt;
  // A request without an Origin goes on to the token test.
  if (request.origin && lower(*request.origin) != "http://" + lower(*request.host)) {
    return Refusal{403, "拒绝跨站请求"};
  }
  if (!request.token || !secretsEqual(*request.token, token_)) {
    return Refusal{403, "会话令牌缺失或错误"};
  }
  return std::nullopt;
}

bool secretsEqual(std::string_view a, std::string_view b) {
  // Hashing first makes the comparison independent of the lengths as well.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> ha{}, hb{};
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), ha.data());
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), hb.data());
  return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Each character carries 6 bits, so a single one left over cannot fill a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Older bits stay in the buffer and the mask cuts them off. For "TWE", 19 and 22 make 1238,
      // and 1238 >> 4 is 77, 'M'.
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace ombrix::serve
