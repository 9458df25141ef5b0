#include "core/http/smtp_mail.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/config/config.h"
#include "core/http/http_curl.h"
#include "core/http/http_url.h"
#include "platform/tls_trust.h"

namespace ombrix::http {

namespace {

// The message, read out to curl a piece at a time.
struct Reader {
  const std::string* text = nullptr;
  std::size_t offset = 0;
  const std::function<bool()>* cancelled = nullptr;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<Reader*>(user);
  const std::size_t room = size * count;
  const std::size_t left = reader->text->size() - reader->offset;
  const std::size_t n = std::min(room, left);
  std::memcpy(buffer, reader->text->data() + reader->offset, n);
  reader->offset += n;
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* reader = static_cast<Reader*>(user);
  return (*reader->cancelled)() ? 1 : 0;
}

bool startsWithFolded(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  return std::equal(prefix, prefix + n, text.begin(), [](char lower, char c) {
    return std::tolower(static_cast<unsigned char>(c)) == lower;
  });
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

}  // namespace

Status sendMail(const MailSubmission& mail, const MailOptions& options) {
  const bool implicitTls = startsWithFolded(mail.url, "smtps://");
  if (!implicitTls && !startsWithFolded(mail.url, "smtp://")) return Error("不是 smtp 或 smtps 地址");
  if (mail.to.empty()) return Error("没有收件人");
  if (!detail::ensureCurlReady()) return Error("libcurl could not be initialised");

  const std::shared_ptr<const config::Config> settings = config::current();
  const platform::ExtraTrust trust(settings->network.caFile);

  // Declared before the handle so that they outlive it.
  Reader reader{&mail.message, 0, options.cancelled ? &options.cancelled : nullptr};
  char errorText[CURL_ERROR_SIZE] = {};
  detail::StringList recipients;
  detail::StringList connectTo;
  const std::string from = "<" + mail.from + ">";

  detail::EasyHandle easy(curl_easy_init());
  if (!easy) return Error("libcurl could not create a handle");
  CURL* h = easy.get();
  bool ok = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  auto set = [&](auto option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, mail.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!implicitTls) {
    // A password goes only over TLS, unless the server is this machine.
    const bool login = !mail.user.empty() || !mail.password.empty();
    set(CURLOPT_USE_SSL, login && !isLoopback(hostOf(mail.url)) ? static_cast<long>(CURLUSESSL_ALL)
                                                                  : static_cast<long>(CURLUSESSL_TRY));
  }
  if (!mail.user.empty()) set(CURLOPT_USERNAME, mail.user.c_str());
  if (!mail.password.empty()) set(CURLOPT_PASSWORD, mail.password.c_str());
  set(CURLOPT_MAIL_FROM, from.c_str());
  for (const std::string& to : mail.to) ok = ok && recipients.append("<" + to + ">");
  set(CURLOPT_MAIL_RCPT, recipients.get());
  set(CURLOPT_READFUNCTION, &onRead);
  set(CURLOPT_READDATA, static_cast<void*>(&reader));
  set(CURLOPT_UPLOAD, 1L);
  set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.message.size()));
  if (reader.cancelled != nullptr) {
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&reader));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  for (const auto& entry : settings->network.connectTo) ok = ok && connectTo.append(entry.text());
  if (connectTo.get() != nullptr) set(CURLOPT_CONNECT_TO, connectTo.get());
  ok = ok && trust.attachTo(h);
  if (!ok) return Error("the mail could not be set up");

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return std::nullopt;
  return Error(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc));
}

}  // namespace ombrix::http
