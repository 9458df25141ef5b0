#pragma once

#include <chrono>
#include <string>

#include "core/config/notify_settings.h"
#include "core/notify/notice.h"

namespace ombrix::notify {

// The notice as a plain-text mail from mail_from to every mail_to address, ready for
// the SMTP server: UTF-8 subject in encoded words, the body in base64, CRLF lines.
[[nodiscard]] std::string composeMail(const config::NotifySettings& settings, const Notice& notice,
                                      std::chrono::system_clock::time_point now);

// "Sat, 02 Jan 2027 21:17:34 +0000": the mail's Date, in UTC.
[[nodiscard]] std::string mailDate(std::chrono::system_clock::time_point when);

}  // namespace ombrix::notify
