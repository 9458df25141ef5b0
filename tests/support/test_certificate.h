#pragma once

#include <string>
#include <vector>

namespace ombrix::test {

// A test certificate authority and a server certificate it signed, made at test time and
// written as PEM files into `folder`:
//   ca.pem          the authority's certificate (what config.ini's ca_file names)
//   server.pem      the server certificate followed by the authority's (the chain sent)
//   server-key.pem  the server's private key
struct TestCertificate {
  std::string caFile;
  std::string chainFile;
  std::string keyFile;
  std::string caSpkiSha256Base64;  // hash of the authority's public key
};

// Names are DNS names the server certificate is valid for; 127.0.0.1 and ::1 are
// always added as addresses.
TestCertificate makeTestCertificate(const std::string& folder,
                                    const std::vector<std::string>& dnsNames);

}  // namespace ombrix::test
