#include "platform/tls_trust.h"

#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ombrix::platform {
namespace {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

struct ExtraTrust::Certificates {
  std::vector<std::unique_ptr<X509, X509Free>> list;
};

ExtraTrust::ExtraTrust(const std::string& pemFile)
    : certificates_(std::make_unique<Certificates>()) {
  if (pemFile.empty()) return;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(pemFile.c_str(), "r"));
  if (bio) {
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      certificates_->list.emplace_back(cert);
    }
  }
  // The end of the file, or a missing file, leaves a note in this thread's error queue;
  // it must not be mistaken later for a failure of the TLS handshake.
  ERR_clear_error();
}

ExtraTrust::~ExtraTrust() = default;

bool ExtraTrust::empty() const { return certificates_->list.empty(); }

namespace {

// Called by curl for each new SSL_CTX, after it has loaded the system's trust store.
CURLcode addCertificates(CURL* /*easy*/, void* sslContext, void* userData) {
  auto* certificates = static_cast<const std::vector<std::unique_ptr<X509, X509Free>>*>(userData);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
  for (const auto& cert : *certificates) {
    // A certificate that is already in the store is not an error worth failing for.
    X509_STORE_add_cert(store, cert.get());
  }
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace

bool ExtraTrust::attachTo(CURL* easy) const {
  if (empty()) return true;
  void* data = const_cast<std::vector<std::unique_ptr<X509, X509Free>>*>(&certificates_->list);
  return curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addCertificates) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, data) == CURLE_OK;
}

}  // namespace ombrix::platform
