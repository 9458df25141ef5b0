#include "platform/tls_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include "platform/file.h"

namespace ombrix::platform {

namespace {

constexpr char kBeginCertificate[] = "-----BEGIN CERTIFICATE-----";

// Every certificate of the user's and the machine's trusted roots, as PEM text.
std::string systemRootsAsPem() {
  std::string pem;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return pem;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    DWORD size = 0;
    const DWORD format = CRYPT_STRING_BASE64HEADER;
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, format, nullptr, &size)) continue;
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, format, text.data(), &size)) continue;
    text.resize(size);
    pem += text;
  }
  CertCloseStore(store, 0);
  return pem;
}

}  // namespace

struct ExtraTrust::Certificates {
  std::string bundle;  // empty: Windows' own check alone
};

ExtraTrust::ExtraTrust(const std::string& pemFile)
    : certificates_(std::make_unique<Certificates>()) {
  if (pemFile.empty()) return;
  // As with OpenSSL, a file that cannot be read or holds no certificate leaves the
  // system's store alone rather than failing every request.
  auto text = readFile(pemFile);
  if (!text.ok() || text.value().find(kBeginCertificate) == std::string::npos) return;
  // libcurl's Schannel trusts the bundle it is given instead of Windows' roots, so the
  // roots go into the bundle beside the file's certificates.
  certificates_->bundle = systemRootsAsPem() + "\n" + text.value() + "\n";
}

ExtraTrust::~ExtraTrust() = default;

bool ExtraTrust::empty() const { return certificates_->bundle.empty(); }

bool ExtraTrust::attachTo(CURL* easy) const {
  if (empty()) return true;
  curl_blob blob{certificates_->bundle.data(), certificates_->bundle.size(), CURL_BLOB_NOCOPY};
  // A private CA seldom publishes revocation lists; Schannel would refuse every server it
  // signed for want of one, so revocation is checked where it can be and skipped where not.
  return curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                          static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
}

}  // namespace ombrix::platform
