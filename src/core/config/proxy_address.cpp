/*
 * Splits a proxy address into its parts and writes it out again in the form each reader needs.
 * parseProxyAddress peels the text from the outside in: scheme, one closing slash, credentials,
 * then port, with host and port checked last. forCurl and forChromium share withCredentials, while
 * shown puts a fixed mark in place of the user and password.
 */
#include "core/config/proxy_address.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ombrix::config {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isPort(const std::string& s) {
  // Five digits make at most 99999, so the length limit keeps std::stoi from throwing on overflow.
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int n = std::stoi(s);
  return n > 0 && n <= 65535;
}

bool isHost(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  // A bracketed IPv6 address needs its own case, as the test below refuses colons. The size check
  // rules out "[]".
  if (s.front() == '[') return s.back() == ']' && s.size() > 2;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::string withCredentials(const ProxyAddress& p, const std::string& scheme, bool credentials) {
  std::string out = scheme + "://";
  if (credentials && !p.user.empty()) out += p.user + (p.password.empty() ? "" : ":" + p.password) + "@";
  return out + p.host + ":" + p.port;
}

}  // namespace

std::optional<ProxyAddress> parseProxyAddress(const std::string& text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string::npos) return std::nullopt;
  ProxyAddress p;
  p.scheme = lower(text.substr(0, sep));
  static constexpr std::array<const char*, 3> kSchemes = {"http", "https", "socks5h"};
  if (std::find(kSchemes.begin(), kSchemes.end(), p.scheme) == kSchemes.end()) return std::nullopt;
  std::string rest = text.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/?# \t") != std::string::npos) return std::nullopt;
  // The last "@" ends the credentials and the first ":" in them ends the user, so a password may
  // hold both: "u:a@b@h:80" gives the password "a@b".
  const std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string credentials = rest.substr(0, at);
    const std::size_t colon = credentials.find(':');
    p.user = credentials.substr(0, colon);
    if (colon != std::string::npos) p.password = credentials.substr(colon + 1);
    if (p.user.empty()) return std::nullopt;
    rest = rest.substr(at + 1);
  }
  // The last colon is taken because an IPv6 host has its own: "[::1]:8080" gives "[::1]" and
  // "8080". Without a port, "[::1]" splits into "[:" and "1]", which isHost refuses.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  p.host = rest.substr(0, colon);
  p.port = rest.substr(colon + 1);
  if (!isHost(p.host) || !isPort(p.port)) return std::nullopt;
  return p;
}

std::string ProxyAddress::forCurl() const { return withCredentials(*this, scheme, true); }

std::string ProxyAddress::forChromium() const {
  return withCredentials(*this, scheme == "socks5h" ? "socks5" : scheme, false);
}

std::string ProxyAddress::shown() const {
  std::string out = scheme + "://";
  if (!user.empty()) out += "***@";
  return out + host + ":" + port;
}

}  // namespace ombrix::config
