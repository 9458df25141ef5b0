#include "core/http/http_curl.h"

namespace ombrix::http::detail {

bool ensureCurlReady() {
  // A function-local static is initialised exactly once even when threads race here.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace ombrix::http::detail
