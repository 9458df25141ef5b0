/*
 * Passes notices through a bounded queue to one worker thread, which offers each to the configured
 * channels in turn. send puts notices in and run takes them out; sendNow goes round the queue and
 * the event filter but shares deliver with run. The mutex is released before settings are read or
 * a channel is called, so a caller of send never waits for a service. Once stopping_ is set, new
 * notices are refused, the worker leaves its loop, and a running delivery learns of it through the
 * cancelled callback.
 */
#include "core/notify/message_sender.h"

#include <algorithm>

#include "core/log/logger.h"
#include "core/notify/channels.h"

namespace ombrix::notify {

namespace {

// What of the settings must not be shown: each secret, and for an address that is one,
// the pieces of its path and query long enough to be a token (a service may quote the
// token alone back). Longest first, so that a whole value goes before its pieces.
std::vector<std::string> secretPieces(const config::NotifySettings& settings) {
  // Shorter pieces are left alone: masking a path part such as "api" would garble each error text
  // that contains it.
  constexpr std::size_t kTokenLike = 8;
  std::vector<std::string> pieces;
  for (const config::NotifyKey& key : config::notifyKeys()) {
    if (!key.secret || key.member == nullptr) continue;
    const std::string& secret = settings.*key.member;
    // An empty string is found at every position, so it must not reach the search in
    // withoutSecrets.
    if (secret.empty()) continue;
    pieces.push_back(secret);
    if (key.kind != config::NotifyKey::Kind::kHttpAddress) continue;
    const auto scheme = secret.find("://");
    const auto pathStart = secret.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos) continue;
    std::string piece;
    for (std::size_t i = pathStart; i <= secret.size(); ++i) {
      // One step past the end a '/' is assumed, which closes the last piece. "/abcdefgh?x=12"
      // yields "abcdefgh", with 8 characters just long enough; "x" and "12" are dropped.
      const char c = i < secret.size() ? secret[i] : '/';
      if (c == '/' || c == '?' || c == '&' || c == '=' || c == '#') {
        if (piece.size() >= kTokenLike) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return pieces;
}

}  // namespace

std::string withoutSecrets(std::string text, const config::NotifySettings& settings) {
  for (const std::string& secret : secretPieces(settings)) {
    const std::string masked = config::maskSecret(secret);
    // The search goes on behind the mask, so the loop ends even if a mask contains the text it
    // replaces.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + masked.size())) {
      text.replace(at, secret.size(), masked);
    }
  }
  return text;
}

MessageSender::MessageSender(std::function<config::NotifySettings()> settings)
    : MessageSender(std::move(settings), Options{}) {}

MessageSender::MessageSender(std::function<config::NotifySettings()> settings, Options options)
    : settings_(std::move(settings)), options_(options),
      failureLog_(options.failureLogPeriod),
      repeats_(options.repeatPeriod) {}

// The flag is set under the mutex so that the worker cannot miss it between testing its condition
// and going to sleep. The join waits until the lock is released, as the worker needs the lock to
// see the flag.
MessageSender::~MessageSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MessageSender::notify(const RecordingEvent& event) { send(noticeFor(event)); }

void MessageSender::send(Notice notice) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // The notice being delivered has already left the queue and does not count. dropLogged_ is not
    // reset, so the warning appears once in the sender's life.
    if (queue_.size() >= options_.maxQueued) {
      if (!dropLogged_) OLOG("⚠️ 消息通知积压过多，已丢弃新的通知");
      dropLogged_ = true;
      return;
    }
    queue_.push_back(std::move(notice));
    // Checked and started under the lock, so two first calls cannot both start a thread; the new
    // thread waits for the mutex until this block ends.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void MessageSender::sendOnce(const std::string& key, Notice notice) {
  // Repeats are turned away before they take room in the queue, and each key has its own period.
  if (!repeats_.allow(key, std::chrono::steady_clock::now())) return;
  send(std::move(notice));
}

void MessageSender::run() {
  for (;;) {
    Notice next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would end the program, so one from the settings or
    // a channel becomes a log line under the channel name "?".
    try {
      // Read anew for each notice, so a changed setting counts from the next notice on, including
      // those already queued.
      const config::NotifySettings settings = settings_();
      if (!settings.wants(eventName(next.kind))) continue;
      for (const Outcome& outcome : deliver(settings, next)) {
        if (!outcome.error.empty()) logFailure(outcome);
      }
    } catch (const std::exception& e) {
      logFailure({"?", e.what()});
    }
  }
}

std::vector<MessageSender::Outcome> MessageSender::sendNow(const Notice& notice) {
  std::vector<Outcome> outcomes;
  try {
    outcomes = deliver(settings_(), notice);
  } catch (const std::exception& e) {
    outcomes.push_back({"?", e.what()});
  }
  int failed = 0;
  for (const Outcome& o : outcomes) failed += o.error.empty() ? 0 : 1;
  OLOG("📨 测试消息已发送到 {} 个通知渠道，{} 个失败", outcomes.size(), failed);
  return outcomes;
}

std::vector<MessageSender::Outcome> MessageSender::deliver(const config::NotifySettings& settings,
                                                           const Notice& notice) {
  DeliveryLimits limits;
  limits.timeout = options_.timeout;
  // The callback locks mutex_ itself, so deliver must be called without it held: the mutex is not
  // recursive.
  limits.cancelled = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  std::vector<Outcome> outcomes;
  for (const Channel& channel : channels()) {
    if (!channel.configured(settings)) continue;
    Status error = channel.deliver(settings, notice, limits);
    // After a stop the result may merely reflect the cancelling, so it is not reported; outcomes
    // of earlier channels are still returned.
    if (limits.cancelled()) break;  // abandoned on purpose
    // An error may quote an address: what the settings hold secret is masked.
    outcomes.push_back({std::string(channel.name), error ? withoutSecrets(error->message(), settings) : ""});
  }
  return outcomes;
}

void MessageSender::logFailure(const Outcome& outcome) {
  // Keyed by channel, so a failing channel does not silence the first failure of another.
  if (!failureLog_.allow(outcome.channel, std::chrono::steady_clock::now())) return;
  OLOG("⚠️ {} 通知发送失败: {}（一小时内不再提示）", outcome.channel, outcome.error);
}

}  // namespace ombrix::notify
