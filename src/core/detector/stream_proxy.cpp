/*
 * Chooses the proxy for a stream; both fields stay empty when stream proxying is off or no proxy
 * is given.
 */
#include "core/detector/stream_proxy.h"

namespace ombrix {

StreamProxy streamProxyFor(const config::NetworkSettings& network, const std::optional<config::ProxyAddress>& proxy) {
  StreamProxy out;
  if (!network.proxyStreams || !proxy) return out;
  if (proxy->scheme == "http") {
    out.httpProxy = proxy->forCurl();
    return out;
  }
  // httpProxy stays empty, so the stream is read directly.
  out.note = "ffmpeg 只能经 http:// 代理读流，代理 " + proxy->shown() + " 的主播的直播流直连录制";
  return out;
}

}  // namespace ombrix
