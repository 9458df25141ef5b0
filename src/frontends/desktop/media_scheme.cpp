/*
 * Answers one media request by looking up the recording's path in the App, reading a slice of the
 * file into memory and handing it to WebKit with matching range headers. The read happens inside
 * the request callback, so the size cap bounds both the memory used and the time spent there. An
 * id that does not match, an unknown recording and a file that cannot be opened all end in the
 * same not-found error.
 */
#include "frontends/desktop/media_scheme.h"

#include <re2/re2.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "frontends/desktop/gobject_ptr.h"
#include "platform/utf8_path.h"

namespace ombrix::desktop {

namespace {

// One answer carries at most this much: the player asks again for the rest.
constexpr std::uint64_t kMostBytes = 8ull * 1024 * 1024;

const char* mediaType(const std::filesystem::path& file) {
  const std::string ext = platform::utf8String(file.extension());
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".flv") return "video/x-flv";
  return "video/mp2t";
}

void notFound(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void serveRecording(WebKitURISchemeRequest* request, App& app, std::string_view id) {
  // Compiled once, on first use. The full match keeps slashes, dots and other path text from
  // reaching the App's lookup.
  static const RE2 kId("[0-9a-f]{16}");
  const std::optional<std::string> found =
      RE2::FullMatch(std::string(id), kId) ? app.RecordingFilePath(std::string(id)) : std::nullopt;
  if (!found) {
    notFound(request);
    return;
  }
  const std::filesystem::path path = platform::utf8Path(*found);
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  std::ifstream file(path, std::ios::binary);
  // The size is meaningless when ec is set, so both failures are checked before it is used.
  if (ec || !file) {
    notFound(request);
    return;
  }
  // "bytes=first-[last]"; anything else is answered with the file from its start.
  std::uint64_t first = 0;
  // Offsets are inclusive, so a 100-byte file ends at 99; the zero case avoids wrapping below
  // zero.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  bool ranged = false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) {
      static const RE2 kRange(R"(bytes=(\d+)-(\d*))");
      std::string lastText;
      std::uint64_t asked = 0;
      // An offset at or past the end is not taken as a range, and neither is a suffix form such as
      // "bytes=-500", which the pattern does not match.
      if (RE2::FullMatch(range, kRange, &asked, &lastText) && asked < size) {
        first = asked;
        if (!lastText.empty()) last = std::min<std::uint64_t>(std::stoull(lastText), size - 1);
        ranged = last >= first;
      }
    }
  }
  if (!ranged) first = 0;
  // For a 20000000-byte file and "bytes=1000-", last drops from 19999999 to 8389607, which makes
  // length exactly 8388608.
  last = std::min(last, first + kMostBytes - 1);
  const std::uint64_t length = size == 0 ? 0 : last - first + 1;
  std::vector<char>* bytes = new std::vector<char>(length);
  file.seekg(static_cast<std::streamoff>(first));
  file.read(bytes->data(), static_cast<std::streamsize>(length));
  // Shrinks to what was really read, so the headers below stay true if the file yields fewer bytes
  // than its size promised.
  bytes->resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  // The GBytes takes over the vector and deletes it with the last reference; the stream holds its
  // own, so data can be released below.
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<char>*>(p); }, bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  const gint64 sent = static_cast<gint64>(g_bytes_get_size(data));
  g_bytes_unref(data);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), sent));
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(out, "Accept-Ranges", "bytes");
  // A request without a range still gets 206 when the cap cut the answer short, which tells the
  // player that more remains.
  const bool partial = ranged || static_cast<std::uint64_t>(sent) < size;
  if (partial) {
    const std::string contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(first + sent - 1) +
                                     "/" + std::to_string(size);
    soup_message_headers_replace(out, "Content-Range", contentRange.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes `out`
  webkit_uri_scheme_response_set_status(response.get(), partial ? 206 : 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mediaType(path));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace ombrix::desktop
