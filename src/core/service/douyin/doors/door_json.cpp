#include "core/service/douyin/doors/door_json.h"

#include <array>
#include <utility>

#include "core/service/douyin/blocked_answers.h"

namespace ombrix::douyin::door_json {

namespace {

using nlohmann::json;
using Verdict = DoorAnswer::Verdict;

bool blank(const std::string& body) { return body.find_first_not_of(" \t\r\n") == std::string::npos; }

void readQuality(const json& obj, const char* key, QualityUrls& out) {
  const json* q = object(obj, key);
  if (q == nullptr) return;
  out.FULL_HD1 = text(*q, "FULL_HD1");
  out.HD1 = text(*q, "HD1");
  out.SD1 = text(*q, "SD1");
  out.SD2 = text(*q, "SD2");
}

// The address of the first of `names` that stream_data's `data` holds in `format`.
std::string firstOf(const json& data, const std::array<const char*, 2>& names, const char* format) {
  for (const char* name : names) {
    if (name == nullptr) continue;
    const json* quality = object(data, name);
    const json* main = quality ? object(*quality, "main") : nullptr;
    if (main == nullptr) continue;
    std::string url = text(*main, format);
    if (!url.empty()) return url;
  }
  return {};
}

void fill(std::string& slot, const std::string& from) {
  if (slot.empty()) slot = from;
}

void fillFromStreamData(const json& streamUrl, StreamUrls& out) {
  const json* sdk = object(streamUrl, "live_core_sdk_data");
  const json* pull = sdk ? object(*sdk, "pull_data") : nullptr;
  if (pull == nullptr) return;
  std::string streamData = text(*pull, "stream_data");
  if (streamData.empty()) return;
  json doc = json::parse(streamData, nullptr, false);
  const json* data = doc.is_object() ? object(doc, "data") : nullptr;
  if (data == nullptr) return;
  struct Slot {
    std::string QualityUrls::*member;
    std::array<const char*, 2> names;
  };
  const std::array<Slot, 4> slots = {{
      {&QualityUrls::FULL_HD1, {"origin", "uhd"}},
      {&QualityUrls::HD1, {"hd", "uhd"}},
      {&QualityUrls::SD1, {"ld", nullptr}},
      {&QualityUrls::SD2, {"sd", "md"}},
  }};
  for (const auto& [member, names] : slots) {
    fill(out.FlvPullUrl.*member, firstOf(*data, names, "flv"));
    fill(out.HlsPullUrlMap.*member, firstOf(*data, names, "hls"));
  }
}

}  // namespace

DoorAnswer verdict(Verdict v, std::string why) {
  DoorAnswer a;
  a.verdict = v;
  a.why = std::move(why);
  return a;
}

Parsed parse(int status, const std::string& body, const http::Failure& failure) {
  Parsed out;
  if (status == 0) {
    bool reset = isBlockedAnswer(status, body, failure);
    out.refusal = verdict(reset ? Verdict::kBlocked : Verdict::kNoAnswer, reset ? "连接被重置" : "没有应答");
    return out;
  }
  if (status == 403 || status == 444) {
    out.refusal = verdict(Verdict::kBlocked, "HTTP " + std::to_string(status));
    return out;
  }
  if (blank(body)) {
    out.refusal = verdict(status == 200 ? Verdict::kRefused : Verdict::kBroken,
                          "HTTP " + std::to_string(status) + " 空应答");
    return out;
  }
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (body[first] == '<') {
    bool captcha = isBlockedAnswer(status, body, failure);
    out.refusal = verdict(captcha ? Verdict::kBlocked : Verdict::kRefused,
                          captcha ? "验证码页面" : "应答是网页而不是JSON");
    return out;
  }
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    out.refusal = verdict(Verdict::kBroken, "应答不是JSON对象");
    return out;
  }
  if (status != 200 && !doc.contains("status_code")) {
    out.refusal = verdict(Verdict::kBroken, "HTTP " + std::to_string(status));
    return out;
  }
  out.doc = std::move(doc);
  return out;
}

std::optional<DoorAnswer> statusCodeVerdict(const json& doc) {
  const long long code = integer(doc, "status_code", 0);
  switch (code) {
    case 0: return std::nullopt;
    case 4001038: return verdict(Verdict::kNotFound, "status_code 4001038 (房间不存在或不可见)");
    case 10037: return verdict(Verdict::kNeedsCookie, "status_code 10037 (缺少cookie)");
    default: return verdict(Verdict::kBroken, "status_code " + std::to_string(code));
  }
}

bool saysEnded(const json& doc) { return integer(doc, "status_code", 0) == 30003; }

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  return {};
}

long long integer(const json& obj, const char* key, long long fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::stoll(s);
  }
  return fallback;
}

const json* object(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

StreamUrls streamUrls(const json& streamUrl) {
  StreamUrls out;
  readQuality(streamUrl, "flv_pull_url", out.FlvPullUrl);
  readQuality(streamUrl, "hls_pull_url_map", out.HlsPullUrlMap);
  out.HlsPullUrl = text(streamUrl, "hls_pull_url");
  fillFromStreamData(streamUrl, out);
  return out;
}

}  // namespace ombrix::douyin::door_json
