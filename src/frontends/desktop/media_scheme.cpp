/*
 * Answers a web view request for one recording with bytes read from disk. The id is checked and
 * turned into a path, the file's size and the Range header decide which part to send, and that
 * part is read into memory and wrapped in a stream. Each request ends in one finish call: a
 * not-found error, a 416 with an empty body, or a 200 or 206 with data.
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
#include "core/http/byte_range.h"
#include "frontends/desktop/gobject_ptr.h"
#include "platform/utf8_path.h"

namespace ombrix::desktop {

namespace {

// One answer carries at most this much: the player asks again for the rest.
constexpr std::uint64_t kMostBytes = 8ull * 1024 * 1024;

// The match is exact: any extension but these two, and none at all, goes out as an MPEG transport
// stream.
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
  // Compiled once and kept. FullMatch wants 16 lowercase hex digits and nothing else, so an id
  // with a slash or a dot is never passed to the App.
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
  if (ec || !file) {
    notFound(request);
    return;
  }
  // One range, or the whole file; a range outside the file is refused with its size.
  std::string rangeHeader;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Several Range headers read as one list, which asks for several ranges.
    if (const char* range = soup_message_headers_get_list(headers, "Range")) rangeHeader = range;
  }
  const http::ByteRangeChoice choice = http::chooseByteRange(rangeHeader, size);
  // Ours until a response takes it, which each branch below does once.
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(out, "Accept-Ranges", "bytes");
  if (choice.kind == http::ByteRangeChoice::Kind::kUnsatisfiable) {
    GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
    soup_message_headers_replace(out, "Content-Range", http::unsatisfiedRange(size).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes `out`
    webkit_uri_scheme_response_set_status(response.get(), 416, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  const bool ranged = choice.kind == http::ByteRangeChoice::Kind::kPart;
  const std::uint64_t first = ranged ? choice.first : 0;
  // For a 20 MiB file and a part of 10485760 bytes from 10485760, this gives 8388608; the next
  // request would start at 18874368.
  const std::uint64_t length = std::min(ranged ? choice.length : size, kMostBytes);
  // On the heap because the stream reads it after this function returns; the GBytes free function
  // deletes it.
  std::vector<char>* bytes = new std::vector<char>(length);
  file.seekg(static_cast<std::streamoff>(first));
  file.read(bytes->data(), static_cast<std::streamsize>(length));
  // A file cut short since its size was taken yields fewer bytes, so the buffer shrinks to what
  // was read before its pointer and size are handed over.
  bytes->resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<char>*>(p); }, bytes);
  // The stream holds its own reference, so the bytes outlive the unref below.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  const std::uint64_t sent = g_bytes_get_size(data);
  g_bytes_unref(data);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(sent)));
  // A whole file larger than one answer goes as its first part.
  const bool partial = (ranged || sent < size) && sent > 0;
  if (partial) soup_message_headers_replace(out, "Content-Range", http::contentRange(first, sent, size).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes `out`
  webkit_uri_scheme_response_set_status(response.get(), partial ? 206 : 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mediaType(path));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace ombrix::desktop
