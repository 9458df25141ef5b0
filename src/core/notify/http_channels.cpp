// The message services reached over HTTP, each through its documented API: the request
// that carries a notice, and what in the answer says the service took it.
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "core/http/http_url.h"
#include "core/notify/channels.h"
#include "core/notify/mime_text.h"

namespace ombrix::notify {

namespace {

using Settings = config::NotifySettings;
using Build = http::Request (*)(const Settings&, const Notice&);
using Judge = Status (*)(const http::Response&);

constexpr std::size_t kQuotedAnswer = 200;  // bytes of a service's message in an error

// Names cut inside a character must not throw: their bad bytes travel as U+FFFD.
std::string jsonText(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A token placed in a path: bytes that would end the segment or start a query are escaped.
std::string pathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Title and body as one text, for the services that show a single text.
std::string wholeText(const Notice& notice) { return notice.title + "\n" + notice.body; }

http::Request jsonPost(std::string url, const nlohmann::ordered_json& body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"User-Agent", "Ombrix"}};
  request.body = jsonText(body);
  return request;
}

std::string quoted(std::string text) {
  if (text.size() > kQuotedAnswer) text.resize(kQuotedAnswer);
  return text;
}

// The service's own words in a JSON answer, when it gave some.
std::string messageIn(const nlohmann::json& answer) {
  for (const char* key : {"description", "errmsg", "msg", "message", "error"}) {
    auto it = answer.find(key);
    if (it != answer.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return {};
}

nlohmann::json parsedAnswer(const http::Response& response) {
  return nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
}

// A status other than 2xx is a refusal; its reason is the status and the service's words.
Status judgeStatus(const http::Response& response) {
  if (response.statusCode == 0) return Error(response.error.empty() ? "没有应答" : response.error);
  if (response.statusCode >= 200 && response.statusCode < 300) return std::nullopt;
  std::string why = "HTTP " + std::to_string(response.statusCode);
  const nlohmann::json answer = parsedAnswer(response);
  if (answer.is_object()) {
    if (std::string words = messageIn(answer); !words.empty()) why += ": " + quoted(words);
  }
  return Error(why);
}

// Services that answer 200 with a code of their own: `field` must hold `good`.
Status judgeCode(const http::Response& response, const char* field, std::int64_t good) {
  if (auto refused = judgeStatus(response)) return refused;
  const nlohmann::json answer = parsedAnswer(response);
  if (!answer.is_object()) return Error("应答不是 JSON");
  auto it = answer.find(field);
  if (it == answer.end()) return std::nullopt;  // an answer without the code is taken as success
  if (it->is_number_integer() && it->get<std::int64_t>() == good) return std::nullopt;
  std::string why = std::string(field) + " " + it->dump();
  if (std::string words = messageIn(answer); !words.empty()) why += ": " + quoted(words);
  return Error(why);
}

// ntfy: the body is the message, the title a header.
http::Request ntfyRequest(const Settings& s, const Notice& n) {
  http::Request request;
  request.method = "POST";
  request.url = s.ntfyUrl;
  request.headers = {{"Title", headerText(n.title)},
                     {"Tags", n.kind == Notice::Kind::kFailed || n.kind == Notice::Kind::kBlocked ||
                                      n.kind == Notice::Kind::kDiskLow || n.kind == Notice::Kind::kLoginExpired
                                  ? "warning"
                                  : "movie_camera"},
                     {"Content-Type", "text/plain; charset=utf-8"},
                     {"User-Agent", "Ombrix"}};
  request.body = n.body;
  return request;
}

// Bark: a JSON POST to the device's address.
http::Request barkRequest(const Settings& s, const Notice& n) {
  return jsonPost(withoutTrailingSlash(s.barkUrl), {{"title", n.title}, {"body", n.body}, {"group", "Ombrix"}});
}
Status barkJudge(const http::Response& r) { return judgeCode(r, "code", 200); }

// Telegram's Bot API: sendMessage, answered with {"ok": true, ...}.
http::Request telegramRequest(const Settings& s, const Notice& n) {
  return jsonPost(withoutTrailingSlash(s.telegramApi) + "/bot" + pathSegment(s.telegramBotToken) + "/sendMessage",
                  {{"chat_id", s.telegramChatId}, {"text", wholeText(n)}});
}
Status telegramJudge(const http::Response& r) {
  if (auto refused = judgeStatus(r)) return refused;
  const nlohmann::json answer = parsedAnswer(r);
  if (answer.is_object() && answer.value("ok", false)) return std::nullopt;
  return Error("ok 不是 true" + (answer.is_object() ? ": " + quoted(messageIn(answer)) : std::string()));
}

// ServerChan (Server酱): a form POST to <api>/<key>.send, answered with {"code": 0}.
http::Request serverchanRequest(const Settings& s, const Notice& n) {
  http::Request request;
  request.method = "POST";
  request.url = withoutTrailingSlash(s.serverchanApi) + "/" + pathSegment(s.serverchanKey) + ".send";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "Ombrix"}};
  request.body = http::encodeForm({{"title", n.title}, {"desp", n.body}});
  return request;
}
Status serverchanJudge(const http::Response& r) { return judgeCode(r, "code", 0); }

// PushPlus: a JSON POST with the token, answered with {"code": 200}.
http::Request pushplusRequest(const Settings& s, const Notice& n) {
  return jsonPost(s.pushplusApi,
                  {{"token", s.pushplusToken}, {"title", n.title}, {"content", n.body}, {"template", "txt"}});
}
Status pushplusJudge(const http::Response& r) { return judgeCode(r, "code", 200); }

// DingTalk's and WeCom's group robots: {"msgtype": "text"}, answered with {"errcode": 0}.
http::Request robotTextRequest(const std::string& url, const Notice& n) {
  return jsonPost(url, {{"msgtype", "text"}, {"text", {{"content", wholeText(n)}}}});
}
http::Request dingtalkRequest(const Settings& s, const Notice& n) { return robotTextRequest(s.dingtalkWebhook, n); }
http::Request wecomRequest(const Settings& s, const Notice& n) { return robotTextRequest(s.wecomWebhook, n); }
Status errcodeJudge(const http::Response& r) { return judgeCode(r, "errcode", 0); }

// Feishu's group robot: {"msg_type": "text"}, answered with {"code": 0}.
http::Request feishuRequest(const Settings& s, const Notice& n) {
  return jsonPost(s.feishuWebhook, {{"msg_type", "text"}, {"content", {{"text", wholeText(n)}}}});
}
Status feishuJudge(const http::Response& r) { return judgeCode(r, "code", 0); }

// Every HTTP channel is one request and one answer, sent the same way.
template <Build build, Judge judge>
Status overHttp(const Settings& settings, const Notice& notice, const DeliveryLimits& limits) {
  http::Options options;
  options.connectTimeout = limits.timeout;
  options.timeout = limits.timeout;
  options.maxRequests = 1;  // a redirect is an answer, not a new destination
  options.maxBodyBytes = 64 * 1024;
  options.cancelled = limits.cancelled;
  return judge(http::HttpClient(options).send(build(settings, notice)));
}

}  // namespace

std::vector<Channel> httpChannels() {
  return {
      {"ntfy", [](const Settings& s) { return !s.ntfyUrl.empty(); }, &overHttp<&ntfyRequest, &judgeStatus>},
      {"bark", [](const Settings& s) { return !s.barkUrl.empty(); }, &overHttp<&barkRequest, &barkJudge>},
      {"telegram",
       [](const Settings& s) { return !s.telegramBotToken.empty() && !s.telegramChatId.empty(); },
       &overHttp<&telegramRequest, &telegramJudge>},
      {"serverchan", [](const Settings& s) { return !s.serverchanKey.empty(); },
       &overHttp<&serverchanRequest, &serverchanJudge>},
      {"pushplus", [](const Settings& s) { return !s.pushplusToken.empty(); },
       &overHttp<&pushplusRequest, &pushplusJudge>},
      {"dingtalk", [](const Settings& s) { return !s.dingtalkWebhook.empty(); },
       &overHttp<&dingtalkRequest, &errcodeJudge>},
      {"wecom", [](const Settings& s) { return !s.wecomWebhook.empty(); }, &overHttp<&wecomRequest, &errcodeJudge>},
      {"feishu", [](const Settings& s) { return !s.feishuWebhook.empty(); },
       &overHttp<&feishuRequest, &feishuJudge>},
  };
}

}  // namespace ombrix::notify
