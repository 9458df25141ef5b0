#include "platform/tls_trust.h"

#include "platform/file.h"

namespace ombrix::platform {

struct ExtraTrust::Certificates {
  std::string file;  // empty: Windows' own store alone
};

ExtraTrust::ExtraTrust(const std::string& pemFile)
    : certificates_(std::make_unique<Certificates>()) {
  if (pemFile.empty()) return;
  // As with OpenSSL, a file that cannot be read or holds no certificate leaves the
  // system's store alone rather than failing every request.
  auto text = readFile(pemFile);
  if (!text.ok() || text.value().find("-----BEGIN CERTIFICATE-----") == std::string::npos) return;
  certificates_->file = pemFile;
}

ExtraTrust::~ExtraTrust() = default;

bool ExtraTrust::empty() const { return certificates_->file.empty(); }

bool ExtraTrust::attachTo(CURL* easy) const {
  if (empty()) return true;
  // A private CA seldom publishes revocation lists; Schannel would refuse every server it
  // signed for want of one, so revocation is checked where it can be and skipped where not.
  return curl_easy_setopt(easy, CURLOPT_CAINFO, certificates_->file.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                          static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
}

}  // namespace ombrix::platform
