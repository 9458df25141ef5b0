/*
 * Splits a listen address into host and port and classifies hosts, working on the text alone
 * without looking any name up. parseListenAddress() strips IPv6 brackets and leaves the number to
 * parsePort(); authority() puts the brackets back. The host checks therefore expect a host without
 * brackets. Bad input to the two parsers comes back as an Error holding the text.
 */
#include "frontends/serve/listen_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ombrix::serve {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Four dot-separated decimal numbers 0..255; the parts in `octets`.
bool parseIpv4(std::string_view host, int octets[4]) {
  int count = 0;
  std::size_t start = 0;
  while (count < 4) {
    std::size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    octets[count++] = value;
    // Text that ends early leaves `count` short: "127.1" stops here with 2, so the result is false
    // although `octets` is partly filled.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return count == 4 && host.find('.', start) == std::string_view::npos;
}

bool isIpv6Literal(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

}  // namespace

std::string ListenAddress::authority() const {
  // A colon in the host means IPv6, whose own colons would run into the port's: "::1" with 8080
  // becomes "[::1]:8080".
  std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return name + ":" + std::to_string(port);
}

Result<int> parsePort(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Parsing stops at the first non-digit, so `end` must reach the end of the text: "80a" is
  // refused. "70000" fits an int and fails on the range; a number too large for an int fails
  // through `ec`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Error("端口无效: " + std::string(text));
  }
  return port;
}

Result<ListenAddress> parseListenAddress(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return Error("监听地址应为 HOST:PORT: " + std::string(text));
    }
    // For "[::1]:8080" `close` is 4, giving "::1" and "8080".
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    // Without brackets just one colon is allowed, since "::1:8080" doesn't show where the address
    // ends.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      return Error("监听地址应为 HOST:PORT: " + std::string(text));
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return Error("监听地址缺少主机: " + std::string(text));
  auto number = parsePort(port);
  if (!number) return number.error();
  return ListenAddress{std::string(host), number.value()};
}

bool isLoopbackHost(std::string_view host) {
  std::string name = lower(host);
  if (name == "localhost" || name == "::1" || name == "0:0:0:0:0:0:0:1") return true;
  int octets[4];
  return parseIpv4(name, octets) && octets[0] == 127;
}

bool isWildcardHost(std::string_view host) {
  return host == "0.0.0.0" || host == "::" || host == "0:0:0:0:0:0:0:0";
}

bool isAddressLiteral(std::string_view host) {
  int octets[4];
  return parseIpv4(host, octets) || isIpv6Literal(host);
}

}  // namespace ombrix::serve
