/*
 * Makes a short-lived test CA and a server certificate signed by it, and writes both with the
 * server's key as PEM files. Each certificate goes through the same steps: key, basic fields,
 * extensions, and the signature last, because it covers all the rest. The CA must be finished
 * first, since the leaf takes its issuer name and key identifier from it. The CA's key is never
 * written out, so no further certificates can be issued once the call returns.
 */
#include "support/test_certificate.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace ombrix::test {

namespace {

// Takes the free function as a template argument, so the owning pointers need no deleter passed
// in.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context lets values refer to the certificates: "hash" uses the subject's public key, and
// "keyid" copies the issuer's key identifier, which must be there already. For the self-signed CA
// both are the same certificate.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // The certificate gets its own copy, so `ext` is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr newCert(EVP_PKEY* key, const char* commonName, X509* issuer) {
  CertPtr cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within 16 bytes, as DER would put a zero byte before a
  // set one: 0xf3 becomes 0x73.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour back tolerates a clock that is slightly behind; the end is 604800 seconds
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, as a root does.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Serves both kinds of file: a null key writes certificates only, an empty list the key only. The
// key is not encrypted.
void writePem(const std::string& path, const std::vector<X509*>& certs, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open output");
  for (X509* c : certs) PEM_write_X509(f, c);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// Wine's certificate chain check refuses an ECDSA signature whose r or s is shorter than
// the curve's 32 bytes (about one signature in 64), so a test would fail now and then
// under Wine; ECDSA signing is randomised, so signing again gives other values.
void sign(X509* cert, EVP_PKEY* issuerKey, const char* what) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, what);
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
    const unsigned char* der = signature->data;
    ECDSA_SIG* values = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    check(values != nullptr, what);
    // BN_num_bytes leaves out leading zero bytes, so a value below 2^248 counts as 31 or fewer.
    bool fullLength = BN_num_bytes(ECDSA_SIG_get0_r(values)) == 32 &&
                      BN_num_bytes(ECDSA_SIG_get0_s(values)) == 32;
    ECDSA_SIG_free(values);
    if (fullLength) return;
  }
  check(false, what);
}

// Hashes the DER form of the whole public key structure, algorithm included, not just the key
// bits. The 32-byte digest becomes 44 base64 characters, which fit the buffer with their closing
// NUL.
std::string spkiHash(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  check(len > 0, "spki");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(len), digest);
  OPENSSL_free(der);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

}  // namespace

TestCertificate makeTestCertificate(const std::string& folder,
                                    const std::vector<std::string>& dnsNames) {
  KeyPtr caKey = newKey();
  CertPtr ca = newCert(caKey.get(), "Ombrix Test CA", nullptr);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed before the leaf is built, whose authority key identifier is copied from it.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign(ca.get(), caKey.get(), "sign ca");

  KeyPtr key = newKey();
  CertPtr leaf = newCert(key.get(), dnsNames.empty() ? "localhost" : dnsNames[0].c_str(), ca.get());
  std::string san;
  for (const auto& n : dnsNames) san += "DNS:" + n + ",";
  san += "DNS:localhost,IP:127.0.0.1,IP:::1";
  addExtension(leaf.get(), ca.get(), NID_subject_alt_name, san);
  addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  sign(leaf.get(), caKey.get(), "sign leaf");

  TestCertificate out;
  // The folder must exist, as fopen does not create it.
  out.caFile = folder + "/ca.pem";
  out.chainFile = folder + "/server.pem";
  out.keyFile = folder + "/server-key.pem";
  writePem(out.caFile, {ca.get()}, nullptr);
  // The leaf comes first and its issuer after it, the order OpenSSL expects in a chain file.
  writePem(out.chainFile, {leaf.get(), ca.get()}, nullptr);
  writePem(out.keyFile, {}, key.get());
  out.caSpkiSha256Base64 = spkiHash(ca.get());
  return out;
}

}  // namespace ombrix::test
