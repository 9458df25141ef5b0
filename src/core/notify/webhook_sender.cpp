/*
 * Posts each recording event as JSON to the address the settings give. notify does the quick part
 * on the caller's thread: it reads the address, builds the body and queues both, so a queued
 * delivery keeps its destination even if the setting changes. A single worker thread, started by
 * the first delivery, sends them one after another without holding the mutex during a request. A
 * failed delivery is not tried again.
 */
#include "core/notify/webhook_sender.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "core/log/logger.h"
#include "core/http/http_client.h"

namespace ombrix::notify {

namespace {

bool startsWithFolded(const std::string& text, const std::string& prefix) {
  if (text.size() <= prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
  });
}

}  // namespace

bool isWebhookAddress(const std::string& url) {
  return startsWithFolded(url, "http://") || startsWithFolded(url, "https://");
}

WebhookSender::WebhookSender(std::function<std::string()> address)
    : WebhookSender(std::move(address), Options{}) {}

WebhookSender::WebhookSender(std::function<std::string()> address, Options options)
    : address_(std::move(address)), options_(options), failureLog_(options.failureLogPeriod) {}

// Queued deliveries are dropped, and the request under way sees stopping_ through its cancelled
// callback. The lock is released before the join, because both the worker and that callback take
// it.
WebhookSender::~WebhookSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WebhookSender::notify(const RecordingEvent& event) {
  std::string url = address_();
  // Without an address the webhook is off: no JSON is built and no thread started.
  if (url.empty()) return;
  if (!isWebhookAddress(url)) return;  // config refuses these already; never handed to curl
  // A name cut inside a character must not throw here, on the recording's thread: its
  // bad bytes travel as U+FFFD.
  std::string body = toJson(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Delivery delivery{std::move(url), event.streamerId, event.streamer, std::move(body)};
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= options_.maxQueued) {
      if (!dropLogged_) OLOG("⚠️ Webhook 通知积压过多，已丢弃新的通知");
      dropLogged_ = true;
      return;
    }
    queue_.push_back(std::move(delivery));
    // Tested under the lock, so events arriving together on several threads start just one worker.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void WebhookSender::run() {
  for (;;) {
    Delivery next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // One delivery that throws must not end the worker, so the exception is logged and the loop
    // goes on.
    try {
      deliver(next);
    } catch (const std::exception& e) {
      logFailure(next, e.what());
    }
  }
}

void WebhookSender::deliver(const Delivery& delivery) {
  http::Options options;
  options.connectTimeout = options_.timeout;
  options.timeout = options_.timeout;
  options.maxRequests = 1;  // a redirect is an answer, not a new destination
  options.direct = true;    // the user's own receiver, often on their network: not via Douyin's proxy
  // Only the status of the answer is used, so 65,536 bytes of body are plenty, and a receiver
  // cannot fill the memory.
  options.maxBodyBytes = 64 * 1024;
  options.cancelled = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  http::Request request;
  request.method = "POST";
  request.url = delivery.url;
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Ombrix"}};
  request.body = delivery.body;
  http::Response response = http::HttpClient(options).send(request);
  // A 204 counts as delivered; a 302 or 404 goes on to be logged.
  if (response.statusCode >= 200 && response.statusCode < 300) return;
  {
    // A cancelled request comes back looking like a failed one, so the flag tells the two apart
    // before anything is logged.
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // abandoned on purpose
  }
  // Status 0 is taken as no HTTP answer, so the client's own error text is shown; otherwise the
  // text is, say, "HTTP 404".
  logFailure(delivery, response.statusCode == 0 ? response.error
                                                : "HTTP " + std::to_string(response.statusCode));
}

void WebhookSender::logFailure(const Delivery& delivery, const std::string& why) {
  // Keyed by the streamer's id rather than the name, so two streamers with the same name are still
  // logged separately.
  if (!failureLog_.allow(delivery.streamerId, std::chrono::steady_clock::now())) return;
  // The address is not logged: it often carries a token.
  OLOG("⚠️ Webhook 通知发送失败 (主播: {}): {}（一小时内不再提示）", delivery.streamer, why);
}

}  // namespace ombrix::notify
