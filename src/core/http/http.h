#pragma once

// The HTTP client: what the rest of the program may use to speak HTTP(S).
//
//   HttpClient (http_client.h)  one exchange with redirects, time limits, a body cap and a
//                               cancel hook; the [network] settings apply to every request
//   utils::Request (request.h)  the form the Douyin code fills in: query, form or JSON body,
//                               canonical answer headers
//   normaliseUrl, resolveReference (http_url.h)   addresses as libcurl parses them
//   canonicalHeaderName, joinHeaders (http_headers.h)
//   platform::ExtraTrust        the extra CA file, trusted beside the system's store
//
// http_curl.h and http_transfer.h are the client's own insides (namespace detail).

#include "core/http/http_client.h"
#include "core/http/http_headers.h"
#include "core/http/http_url.h"
#include "core/http/request.h"
#include "platform/tls_trust.h"
