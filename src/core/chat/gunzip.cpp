#include "core/chat/gunzip.h"

#include <zlib.h>

namespace ombrix::chat {

std::optional<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, not a raw zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  struct End {
    z_stream& s;
    ~End() { inflateEnd(&s); }
  } end{stream};

  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[16384];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > limit) return std::nullopt;
    if (rc == Z_STREAM_END) return out;
    if (stream.avail_in == 0 && stream.avail_out != 0) return std::nullopt;  // cut short
  }
}

}  // namespace ombrix::chat
