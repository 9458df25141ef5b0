/*
 * Builds the host set from the current configuration on each call, and escapes text for RE2
 * patterns.
 */
#include "core/service/douyin/douyin_hosts.h"

#include <re2/re2.h>

#include "core/config/config.h"

namespace ombrix::douyin {

DouyinHosts currentHosts() {
  auto c = config::current();
  const auto& e = c->endpoints;
  DouyinHosts h{e.liveHost, e.mainHost, e.shortHost, e.webcastHost, e.shareHost, "", e.baseDomain};
  // "a.b.c" gives "b.c"; a host without a dot stays whole.
  auto dot = e.shareHost.find('.');
  h.shareDomain = dot == std::string::npos ? e.shareHost : e.shareHost.substr(dot + 1);
  return h;
}

std::string literal(const std::string& text) { return RE2::QuoteMeta(text); }

}  // namespace ombrix::douyin
