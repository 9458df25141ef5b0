#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

namespace ombrix::platform {

// Certificates trusted in addition to the system's store (the [network] CA file). Here
// they are added to each TLS context libcurl's OpenSSL creates. On Windows libcurl speaks
// TLS through Schannel, which has no such hook: it is given Windows' trusted roots and the
// file's certificates as one bundle, and checks the peer against that bundle alone (roots
// Windows would fetch on demand are not in it). Peer checks stay on throughout.
class ExtraTrust {
 public:
  // Reads every PEM certificate in `pemFile`. An empty path, or a file that cannot be
  // read, leaves the system's store alone.
  explicit ExtraTrust(const std::string& pemFile);
  ~ExtraTrust();
  ExtraTrust(const ExtraTrust&) = delete;
  ExtraTrust& operator=(const ExtraTrust&) = delete;

  [[nodiscard]] bool empty() const;

  // Installs the TLS-context hook on `easy`; this object must outlive the transfer.
  [[nodiscard]] bool attachTo(CURL* easy) const;

 private:
  struct Certificates;
  std::unique_ptr<Certificates> certificates_;
};

}  // namespace ombrix::platform
