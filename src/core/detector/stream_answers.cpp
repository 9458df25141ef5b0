/*
 * Tells whether a recording source is still live: FLV sources get a single request and a signature
 * test here, all others go to checkHlsPlaylist, whose result is narrowed so that an ended playlist
 * counts as no answer.
 */
#include "core/detector/stream_answers.h"

#include "core/http/http_client.h"
#include "core/media/ffmpeg_args.h"

namespace ombrix {

namespace {

// An FLV stream begins with these bytes (then the version and the header's length).
constexpr std::string_view kFlvSignature = "FLV";

StreamAnswer checkFlv(const std::string& url, const utils::CancelToken& cancel, std::chrono::milliseconds budget) {
  if (!isHttpAddress(url)) return {false, false, "不是HTTP地址"};
  const utils::CancelToken limit = cancel.childWithTimeout(budget);
  http::Options options;
  options.connectTimeout = budget;
  options.timeout = budget;
  options.maxRequests = 5;
  // A live FLV answer never ends: its signature is all that is read of it.
  options.maxBodyBytes = kFlvSignature.size();
  options.cancelled = [limit] { return limit.isCancelled(); };
  http::Request request;
  request.url = url;
  request.headers = {{"User-Agent", kRecordUserAgent}};
  const http::Response r = http::HttpClient(options).send(request);
  // The caller's token is tested, not the child `limit`: a spent budget must count against the
  // address, while a cancel says nothing about it.
  if (cancel.isCancelled()) return {false, true, "cancelled"};
  if (r.statusCode == 0) return {false, false, "无应答: " + r.error};
  if (r.statusCode < 200 || r.statusCode > 299) return {false, false, "HTTP状态码 " + std::to_string(r.statusCode)};
  // An empty or two-byte body fails here too, since starts_with needs all three bytes.
  if (!r.body.starts_with(kFlvSignature)) return {false, false, "不是FLV数据"};
  return {true, false, ""};
}

}  // namespace

StreamAnswer checkStreamAnswers(const RecordSource& source, const utils::CancelToken& cancel,
                                std::chrono::milliseconds budget) {
  if (source.kind == StreamKind::kFlv) return checkFlv(source.url, cancel, budget);
  const HlsCheck check = checkHlsPlaylist(source.url, cancel, budget);
  if (check.cancelled) return {false, true, check.reason};
  if (!check.ok) return {false, false, check.reason};
  // `ok` and `ended` can both be set: a finished broadcast's playlist may still list its segments.
  if (check.ended) return {false, false, "播放列表已结束"};
  return {true, false, ""};
}

}  // namespace ombrix
