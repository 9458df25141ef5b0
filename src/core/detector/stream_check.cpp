#include "core/detector/stream_check.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "core/http/http_client.h"
#include "core/http/http_url.h"
#include "core/media/ffmpeg_args.h"

namespace ombrix {

namespace {

// A playlist is a few kilobytes; anything far larger is not one.
constexpr std::size_t kPlaylistLimit = std::size_t{1} << 20;
constexpr std::chrono::milliseconds kCurlMargin{5000};

// Takes off the carriage return of CRLF lines too. The result is a view into the caller's text,
// not a copy.
std::string_view trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

HlsCheck notOk(std::string reason) { return HlsCheck{false, false, false, std::move(reason)}; }

// The caller's token and the check's own child of it, which carries the time limit:
// both end a request, but only the first says nothing about the address.
struct CheckTokens {
  const utils::CancelToken& cancel;
  utils::CancelToken limit;
  std::string within;  // the budget as the log says it, "5秒内"
};

// One playlist answer, or why there is none.
struct Fetched {
  http::Response response;
  // Empty only for a 2xx answer without a read error.
  std::optional<HlsCheck> failure;
};

Fetched fetchPlaylist(const std::string& url, const CheckTokens& tokens) {
  const utils::CancelToken& cancel = tokens.cancel;
  const utils::CancelToken& limit = tokens.limit;
  Fetched out;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      limit.deadline().value_or(utils::CancelToken::Clock::now()) - utils::CancelToken::Clock::now());
  if (left.count() <= 0 || limit.isCancelled()) {
    out.failure =
        cancel.isCancelled() ? HlsCheck{false, true, false, "cancelled"} : notOk(tokens.within + "未完成检查");
    return out;
  }
  http::Options options;
  // The CDN, as ffmpeg reads it: past the proxy.
  options.direct = true;
  // The check's own limit ends the request (polled through `cancelled`, about once a
  // second while nothing arrives); curl's limits stand behind it by a margin, so which
  // of the two ran out never depends on which clock ticked first.
  options.connectTimeout = left + kCurlMargin;
  options.timeout = left + kCurlMargin;
  options.maxRequests = 5;
  options.maxBodyBytes = kPlaylistLimit;
  // Polled while the request waits: a Stop or the time limit ends it.
  options.cancelled = [limit] { return limit.isCancelled(); };
  http::Request request;
  request.url = url;
  request.headers = {{"User-Agent", kRecordUserAgent}};
  out.response = http::HttpClient(options).send(request);

  const http::Response& r = out.response;
  // Should the client's own limits end the request all the same, the budget is spent too.
  const bool spent = limit.isCancelled() || r.failure.stage == http::FailureStage::kTimeLimit;
  if (cancel.isCancelled()) {
    out.failure = HlsCheck{false, true, false, "cancelled"};
  } else if (r.statusCode == 0 && spent) {
    out.failure = notOk(tokens.within + "无应答");
  } else if (r.statusCode == 0) {
    out.failure = notOk("无应答: " + r.error);
  } else if (r.statusCode < 200 || r.statusCode > 299) {
    out.failure = notOk("HTTP状态码 " + std::to_string(r.statusCode));
  } else if (!r.error.empty()) {
    out.failure = notOk(spent ? tokens.within + "未读完播放列表" : "读取播放列表失败: " + r.error);
  }
  return out;
}

}  // namespace

bool isHttpAddress(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

PlaylistShape readPlaylistShape(const std::string& playlist) {
  PlaylistShape shape;
  std::string_view text = playlist;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool first = true;
  bool variantNext = false;  // the line after #EXT-X-STREAM-INF names a variant playlist
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty()) continue;
    if (first) {
      first = false;
      if (!line.starts_with("#EXTM3U")) return shape;
      shape.isPlaylist = true;
      continue;
    }
    if (line.starts_with("#")) {
      if (line.starts_with("#EXT-X-STREAM-INF")) variantNext = true;
      if (line.starts_with("#EXT-X-ENDLIST")) shape.ended = true;
      continue;
    }
    if (variantNext) {
      shape.variants.emplace_back(line);
      variantNext = false;
    } else {
      shape.hasSegment = true;
    }
  }
  return shape;
}

HlsCheck checkHlsPlaylist(const std::string& url, const utils::CancelToken& cancel,
                          std::chrono::milliseconds budget) {
  if (cancel.isCancelled()) return HlsCheck{false, true, false, "cancelled"};
  if (!isHttpAddress(url)) return notOk("不是HTTP地址");
  const CheckTokens tokens{cancel, cancel.childWithTimeout(budget),
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(budget).count()) + "秒内"};

  Fetched top = fetchPlaylist(url, tokens);
  if (top.failure) return *top.failure;
  const PlaylistShape shape = readPlaylistShape(top.response.body);
  if (!shape.isPlaylist) return notOk("不是m3u8播放列表");
  if (shape.hasSegment) return HlsCheck{true, false, shape.ended, ""};
  if (shape.variants.empty()) return notOk("播放列表中没有分片");

  // A master playlist: ffmpeg can start when one of its variants lists a segment.
  std::string why = "变体播放列表中没有分片";
  for (const std::string& variant : shape.variants) {
    const std::optional<std::string> address = http::resolveReference(top.response.url, variant);
    if (!address) continue;
    Fetched inner = fetchPlaylist(*address, tokens);
    if (inner.failure) {
      if (inner.failure->cancelled) return *inner.failure;
      why = "变体播放列表: " + inner.failure->reason;
      continue;
    }
    const PlaylistShape variantShape = readPlaylistShape(inner.response.body);
    if (variantShape.isPlaylist && variantShape.hasSegment) return HlsCheck{true, false, variantShape.ended, ""};
  }
  return notOk(why);
}

}  // namespace ombrix
