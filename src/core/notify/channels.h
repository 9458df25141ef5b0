#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "core/config/notify_settings.h"
#include "core/error.h"
#include "core/notify/notice.h"

namespace ombrix::notify {

// The limits of one delivery.
struct DeliveryLimits {
  std::chrono::milliseconds timeout{10000};  // the whole exchange
  std::function<bool()> cancelled;           // polled while it runs; true abandons it
};

// One message service: whether the settings name it, and the delivery of a notice to
// it (on the calling thread). The error says why the service did not take the message;
// it may quote the service's answer, never a setting.
struct Channel {
  std::string_view name;  // "ntfy", "bark", ..., "email": for the log and the page
  bool (*configured)(const config::NotifySettings& settings);
  Status (*deliver)(const config::NotifySettings& settings, const Notice& notice, const DeliveryLimits& limits);
};

// The services reached over HTTP (their documented APIs), then mail.
[[nodiscard]] const std::vector<Channel>& channels();

// The channels reached over HTTP alone, and mail alone (for channels()).
[[nodiscard]] std::vector<Channel> httpChannels();
[[nodiscard]] Channel mailChannel();

}  // namespace ombrix::notify
