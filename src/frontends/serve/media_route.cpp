/*
 * Answers a request for a recording or its chat in a fixed order: the key is compared, the id
 * resolved by the App, the file opened and measured, the range chosen, and last a content provider
 * installed. A step that fails sets its own status and ends the request there. The provider runs
 * after serveRecording has returned, so it shares ownership of the open stream and reads the body
 * piece by piece.
 */
#include "frontends/serve/media_route.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/app/app.h"
#include "core/http/byte_range.h"
#include "frontends/serve/download_name.h"
#include "frontends/serve/request_guard.h"
#include "platform/utf8_path.h"

namespace ombrix::serve {

namespace {

// Bounds the buffer of one provider call, so that a large recording is not held in memory whole.
constexpr std::size_t kChunkBytes = 256 * 1024;

const char* mediaType(const std::filesystem::path& file) {
  // The extension is compared with its case, and one that matches none of these gets the transport
  // stream type.
  const std::string ext = platform::utf8String(file.extension());
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".flv") return "video/x-flv";
  if (ext == ".jsonl") return "application/x-ndjson; charset=utf-8";
  return "video/mp2t";
}

void refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

void serveRecording(App& app, const std::string& mediaKey, const httplib::Request& req, httplib::Response& res) {
  // Tested before the id is looked up, so a caller without the key gets 403 whether or not the
  // recording exists.
  if (!req.has_param("key") || !secretsEqual(req.get_param_value("key"), mediaKey)) {
    refuse(res, 403, "forbidden");
    return;
  }
  // &chat=1: the .jsonl beside the recording, found the same way from its id.
  const std::optional<std::string> found =
      req.has_param("chat") ? app.RecordingChatPath(req.matches[1].str()) : app.RecordingFilePath(req.matches[1].str());
  if (!found) {
    refuse(res, 404, "not found");
    return;
  }
  const std::filesystem::path path = platform::utf8Path(*found);
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code ec;
  // With an error_code a file that vanished after the lookup is reported rather than thrown, and
  // ends as 404.
  const auto size = std::filesystem::file_size(path, ec);
  if (!*file || ec) {
    refuse(res, 404, "not found");
    return;
  }
  res.set_header("Cache-Control", "private, no-cache");
  res.set_header("Accept-Ranges", "bytes");
  // One range, or the whole file; several Range headers read as one list of ranges.
  std::string range;
  for (std::size_t i = 0; i < req.get_header_value_count("Range"); ++i) {
    range += (i == 0 ? "" : ",") + req.get_header_value("Range", i);
  }
  const http::ByteRangeChoice choice = http::chooseByteRange(range, size);
  if (choice.kind == http::ByteRangeChoice::Kind::kUnsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", http::unsatisfiedRange(size));
    return;
  }
  // Without a part these stand for the whole file; bytes 200 to 299 give first 200 and length 100.
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (choice.kind == http::ByteRangeChoice::Kind::kPart) {
    res.status = 206;
    res.set_header("Content-Range", http::contentRange(choice.first, choice.length, size));
    first = choice.first;
    length = choice.length;
  }
  // ⬇ in the page: saved under the file's own name.
  if (req.has_param("download")) res.set_header("Content-Disposition", attachmentDisposition(platform::utf8String(path.filename())));
  // A file being written grows; what is served is what it held at the request.
  res.set_content_provider(static_cast<std::size_t>(length), mediaType(path),
                           [file, first](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min(want, kChunkBytes));
                             // A read that hit the end of the file leaves the stream failed, and
                             // seekg would then do nothing.
                             file->clear();
                             // The offset counts within the body: offset 50 of a part starting at
                             // 200 reads from byte 250.
                             file->seekg(static_cast<std::streamoff>(first + offset));
                             file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             const std::streamsize got = file->gcount();
                             // The file became shorter than the length announced, so the transfer
                             // is broken off.
                             if (got <= 0) return false;
                             return sink.write(buffer.data(), static_cast<std::size_t>(got));
                           });
}

}  // namespace ombrix::serve
