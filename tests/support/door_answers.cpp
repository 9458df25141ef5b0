#include "support/door_answers.h"

#include <nlohmann/json.hpp>

namespace ombrix::test {

namespace {

using nlohmann::json;

json streamUrl(const json& base, const DoorRoomOptions& o) {
  json s = base;
  s["flv_pull_url"] = {{"FULL_HD1", o.flvFullHd}, {"HD1", o.flvHd}};
  s["hls_pull_url_map"] = {{"FULL_HD1", o.hlsFullHd}, {"HD1", o.hlsHd}};
  s["hls_pull_url"] = o.hlsFullHd;
  json streamData = {{"data",
                      {{"origin", {{"main", {{"flv", o.flvFullHd}, {"hls", o.hlsFullHd}}}}},
                       {"hd", {{"main", {{"flv", o.flvHd}, {"hls", o.hlsHd}}}}}}}};
  s["live_core_sdk_data"]["pull_data"]["stream_data"] = streamData.dump();
  return s;
}

json statusCode(long long code) {
  return {{"status_code", code}, {"data", {{"prompts", "出错了"}}}, {"extra", {{"now", 1751545222059}}}};
}

bool hasCookie(const httplib::Request& req, const std::string& pair) {
  return (";" + req.get_header_value("Cookie") + ";").find(pair) != std::string::npos;
}

}  // namespace

DoorAnswers::DoorAnswers(FakeDouyin& fake) : fake_(fake) {
  for (const auto& [host, path] : {std::pair{"live.douyin.com", kWebEnterPath}, std::pair{"www.douyin.com", kProfilePath},
                                   std::pair{"webcast.amemv.com", kReflowPath}}) {
    fake_.route(host, path, [this, path = std::string(path)](const httplib::Request& req, httplib::Response& res) {
      answer(path, req, res);
    });
  }
  // The front page: what matters is its cookie.
  fake_.route("live.douyin.com", "/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", std::string("ttwid=") + kTtwid + "; Path=/; Domain=douyin.com; HttpOnly");
    res.set_content("<!DOCTYPE html><html><head><title>抖音直播</title></head><body></body></html>",
                    "text/html; charset=utf-8");
  });
}

void DoorAnswers::room(const DoorRoomOptions& options) {
  std::lock_guard lock(mutex_);
  if (!options.webRid.empty()) byWebRid_[options.webRid] = options;
  if (!options.secUid.empty()) bySecUid_[options.secUid] = options;
}

void DoorAnswers::refuse(const std::string& path, DoorRefusal refusal) {
  std::lock_guard lock(mutex_);
  refusals_[path] = refusal;
}

std::vector<std::string> DoorAnswers::cookies(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = cookies_.find(path);
  return it == cookies_.end() ? std::vector<std::string>{} : it->second;
}

void DoorAnswers::answer(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  DoorRefusal refusal = DoorRefusal::kNone;
  std::optional<DoorRoomOptions> room;
  {
    std::lock_guard lock(mutex_);
    cookies_[path].push_back(req.get_header_value("Cookie"));
    if (auto it = refusals_.find(path); it != refusals_.end()) refusal = it->second;
    const bool byRid = path == kWebEnterPath;
    const auto& rooms = byRid ? byWebRid_ : bySecUid_;
    auto it = rooms.find(req.get_param_value(byRid ? "web_rid" : "sec_user_id"));
    if (it != rooms.end()) room = it->second;
  }
  const char* kJson = "application/json; charset=utf-8";
  switch (refusal) {
    case DoorRefusal::kNone: break;
    case DoorRefusal::kEmptyBody: res.set_content("", kJson); return;
    case DoorRefusal::kHtml:
      res.set_content("<!DOCTYPE html><html><head><title>抖音</title></head><body><div id=\"root\"></div></body></html>",
                      "text/html; charset=utf-8");
      return;
    case DoorRefusal::kCaptcha:
      res.set_content("<html><head><title>验证码中间页</title></head><body>请完成下列验证码</body></html>",
                      "text/html; charset=utf-8");
      return;
    case DoorRefusal::kEnded: res.set_content(statusCode(30003).dump(), kJson); return;
    case DoorRefusal::kUnknown: res.set_content(statusCode(4001038).dump(), kJson); return;
    case DoorRefusal::kBadParams: res.set_content(statusCode(10011).dump(), kJson); return;
    case DoorRefusal::kNoCookie:
      if (!hasCookie(req, std::string("ttwid=") + kTtwid + ";")) {
        res.set_content(statusCode(10037).dump(), kJson);
        return;
      }
      break;
    case DoorRefusal::kNeedsSignature:
      if (!req.has_param("a_bogus")) {
        res.set_content("", kJson);
        return;
      }
      break;
  }
  if (!room) {
    res.set_content(statusCode(4001038).dump(), kJson);
    return;
  }
  if (path == kWebEnterPath) res.set_content(webEnterAnswer(*room), kJson);
  if (path == kProfilePath) res.set_content(profileAnswer(*room), kJson);
  if (path == kReflowPath) res.set_content(reflowAnswer(*room), kJson);
}

std::string DoorAnswers::webEnterAnswer(const DoorRoomOptions& o) {
  const bool live = o.status == 2;
  json doc = json::parse(douyinFixture(live ? "web_enter_live.json" : "web_enter_offline.json"));
  json& data = doc["data"];
  json& room = data["data"][0];
  room["status"] = o.status;
  room["status_str"] = std::to_string(o.status);
  room["id_str"] = o.roomId;
  data["enter_room_id"] = o.roomId;
  data["room_status"] = live ? 0 : 2;
  data["user"]["nickname"] = o.nickname;
  data["user"]["sec_uid"] = o.secUid;
  if (live) {
    room["owner"]["nickname"] = o.nickname;
    room["owner"]["sec_uid"] = o.secUid;
    room["stream_url"] = streamUrl(room["stream_url"], o);
  }
  return doc.dump();
}

std::string DoorAnswers::reflowAnswer(const DoorRoomOptions& o) {
  json doc = json::parse(douyinFixture("reflow_info_ended.json"));
  json& room = doc["data"]["room"];
  room["status"] = o.status;
  room["id_str"] = o.roomId;
  room["owner"]["nickname"] = o.nickname;
  room["owner"]["sec_uid"] = o.secUid;
  room["owner"]["web_rid"] = o.webRid;
  room["stream_url"] = streamUrl(room["stream_url"], o);
  return doc.dump();
}

std::string DoorAnswers::profileAnswer(const DoorRoomOptions& o) {
  const bool live = o.status == 2;
  json roomData = {{"status", o.status}, {"owner", {{"web_rid", o.webRid}, {"nickname", o.nickname}}}};
  json user = {{"nickname", o.nickname},
               {"sec_uid", o.secUid},
               {"unique_id", o.uniqueId},
               {"uid", "1234567890"},
               {"live_status", live ? 1 : 0},
               {"room_id", live ? std::stoll(o.roomId) : 0},
               {"room_id_str", live ? o.roomId : "0"},
               {"room_data", live ? roomData.dump() : ""},
               {"signature", ""},
               {"follower_count", 12}};
  return json{{"status_code", 0}, {"status_msg", nullptr}, {"user", user}, {"extra", {{"now", 1751545222059}}}}.dump();
}

}  // namespace ombrix::test
