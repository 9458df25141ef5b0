// The message channels: how the program's events reach them, and the settings tab's
// 通知 block.
#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/notify/notice.h"
#include "core/notify/webhook_sender.h"

namespace ombrix {

void App::wireNotifications() {
  notify::NotifyStore* store = notifyStore_.get();
  // The [notify] settings as they are at each event: config.ini is read after this, and
  // the settings tab may change them at any time.
  notifier_.add(std::make_shared<notify::WebhookSender>(
      [store] { return store->effective(config::current()->notify).webhookUrl; }));
  messages_ = std::make_shared<notify::MessageSender>([store] { return store->effective(config::current()->notify); });
  notifier_.add(messages_);
  // The budget outlives the sender: it only reaches the sender while the sender lives.
  routes_.setPauseListener([weak = std::weak_ptr<notify::MessageSender>(messages_), pauses = &metrics_.requestPauses](
                               const scheduler::ProxyRoutes::Route&, std::chrono::milliseconds pause) {
    pauses->add();
    if (auto sender = weak.lock()) sender->sendOnce("blocked", notify::blockedNotice(pause));
  });
}

nlohmann::ordered_json App::GetNotifySettings() { return notifyStore_->pageView(config::current()->notify); }

Status App::UpdateNotifySettings(const nlohmann::json& given) {
  if (auto error = notifyStore_->update(given, config::current()->notify)) {
    OLOG("❌ {}", error->message());
    return error;
  }
  OLOG("✅ 通知设置已保存");
  return std::nullopt;
}

Result<nlohmann::ordered_json> App::SendTestNotification() {
  std::vector<notify::MessageSender::Outcome> outcomes = messages_->sendNow(notify::testNotice());
  if (outcomes.empty()) return Error("尚未设置任何通知渠道");
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const auto& outcome : outcomes) {
    results.push_back({{"channel", outcome.channel}, {"ok", outcome.error.empty()}, {"error", outcome.error}});
  }
  return nlohmann::ordered_json{{"results", std::move(results)}};
}

void App::notifyLoginExpired(const std::string& account) {
  messages_->sendOnce("login_expired:" + account, notify::loginExpiredNotice(account));
}

}  // namespace ombrix
