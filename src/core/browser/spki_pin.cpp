/*
 * Turns PEM text into public-key pins, in the order its certificates appear. The file function
 * reads the text and hands it to the text function, which parses one certificate after another and
 * has each key hashed; no pin at all is an error.
 */
#include "core/browser/spki_pin.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/file.h"

namespace ombrix::browser {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};

// Hashes the DER form of the key structure alone, so a certificate renewed with the same key keeps
// its pin. Empty when the key cannot be encoded.
std::string pinOf(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (len <= 0) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<std::size_t>(len), digest);
  OPENSSL_free(der);
  // The 32 digest bytes become 4 * 11 = 44 characters; the extra byte takes the terminating zero,
  // which n does not count.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(n));
}

}  // namespace

Result<std::vector<std::string>> spkiPinsFromPem(const std::string& pem) {
  // The BIO reads pem's own memory without copying it, so pem must outlive it.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Error("certificate: out of memory");
  std::vector<std::string> pins;
  for (;;) {
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      // The end of the text leaves a "no start line" error queued on this thread; other
      // OpenSSL users on it (the HTTP client) must not find it there.
      ERR_clear_error();
      break;
    }
    std::string pin = pinOf(cert.get());
    if (!pin.empty()) pins.push_back(pin);
  }
  if (pins.empty()) return Error("certificate: no PEM certificate found");
  return pins;
}

Result<std::vector<std::string>> spkiPinsFromPemFile(const std::string& path) {
  auto text = platform::readFile(path);
  if (!text.ok()) return Error::wrap("ca_file " + path, text.error());
  auto pins = spkiPinsFromPem(text.value());
  if (!pins.ok()) return Error::wrap("ca_file " + path, pins.error());
  return pins;
}

}  // namespace ombrix::browser
