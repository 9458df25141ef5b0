#include "core/config/proxy_list.h"

#include <algorithm>
#include <cctype>

namespace ombrix::config {

namespace {

bool separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void addOnce(std::vector<ProxyAddress>& out, const ProxyAddress& address) {
  const std::string key = proxyKey(address);
  if (std::none_of(out.begin(), out.end(), [&](const ProxyAddress& a) { return proxyKey(a) == key; })) {
    out.push_back(address);
  }
}

}  // namespace

std::string proxyKey(const ProxyAddress& address) {
  std::string host = address.host;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return address.scheme + "://" + host + ":" + address.port;
}

std::vector<ProxyAddress> parseProxyList(const std::string& text, std::vector<int>* rejected) {
  std::vector<ProxyAddress> out;
  int place = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (separator(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    ++place;
    if (auto address = parseProxyAddress(text.substr(at, end - at))) {
      addOnce(out, *address);
    } else if (rejected != nullptr) {
      rejected->push_back(place);
    }
    at = end;
  }
  return out;
}

std::vector<ProxyAddress> proxyUnion(const std::optional<ProxyAddress>& first, const std::vector<ProxyAddress>& more) {
  std::vector<ProxyAddress> out;
  if (first) out.push_back(*first);
  for (const ProxyAddress& address : more) addOnce(out, address);
  return out;
}

}  // namespace ombrix::config
