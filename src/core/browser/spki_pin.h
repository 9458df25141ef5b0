#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace ombrix::browser {

// The base64 SHA-256 of each certificate's SubjectPublicKeyInfo in a PEM file, the form
// Chrome's --ignore-certificate-errors-spki-list takes. An error when the file cannot be
// read or holds no certificate.
[[nodiscard]] Result<std::vector<std::string>> spkiPinsFromPemFile(const std::string& path);

// The same for PEM text.
[[nodiscard]] Result<std::vector<std::string>> spkiPinsFromPem(const std::string& pem);

}  // namespace ombrix::browser
