/*
 * Frames JSON messages on a pair of pipes, with a NUL byte as the end mark. receive() alternates
 * between cutting a finished message out of buffer_ and reading another chunk onto its tail, until
 * a message, a timeout, a wakeup or an error ends it.
 */
#include "core/browser/devtools_channel.h"

#include <algorithm>

namespace ombrix::browser {

namespace {

// A rendered page comes back as one message; real pages are a few megabytes. Anything
// far beyond that is a browser gone wrong, not a page to hold in memory.
constexpr std::size_t kMaxMessageBytes = 256u << 20;
constexpr std::size_t kReadChunk = 256u << 10;

}  // namespace

DevToolsChannel::DevToolsChannel(platform::PipeEnd toBrowser, platform::PipeEnd fromBrowser)
    : toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)) {}

Status DevToolsChannel::send(const nlohmann::json& message) {
  // Invalid UTF-8 is replaced instead of throwing, and dump() escapes control characters, so the
  // only NUL sent is the end mark.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  if (auto e = toBrowser_.writeAll(text)) return Error::wrap("DevTools pipe", *e);
  return std::nullopt;
}

std::optional<nlohmann::json> DevToolsChannel::takeBuffered(Status& error) {
  // Resumes where the last search stopped, so a message of many chunks is not searched from its
  // start after each read.
  std::size_t nul = buffer_.find('\0', scanned_);
  if (nul == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  nlohmann::json message = nlohmann::json::parse(buffer_.begin(), buffer_.begin() + nul,
                                                 nullptr, false);
  // Erased only after the parse, which reads from buffer_, and for a bad message too, so buffer_
  // again starts at a message boundary.
  buffer_.erase(0, nul + 1);
  scanned_ = 0;
  if (message.is_discarded() || !message.is_object()) {
    error = Error("DevTools pipe: the browser sent something that is not a JSON object");
    return std::nullopt;
  }
  return message;
}

Result<std::optional<nlohmann::json>> DevToolsChannel::receive(Clock::time_point until) {
  for (;;) {
    Status error;
    // Looked at before waiting, since one read can bring several messages and the pipe may then
    // stay silent.
    if (auto message = takeBuffered(error)) return std::optional(std::move(*message));
    if (error) return *error;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    auto ready = platform::waitReadable(fromBrowser_, &wakeup_, std::max(left, std::chrono::milliseconds(0)));
    if (ready != platform::Readiness::kReadable) return std::optional<nlohmann::json>();
    // Straight into the buffer's tail: a rendered page arrives as megabytes.
    std::size_t used = buffer_.size();
    if (used + kReadChunk > kMaxMessageBytes) return Error("DevTools pipe: a message over 256 MiB");
    buffer_.resize(used + kReadChunk);
    auto n = fromBrowser_.readSome(buffer_.data() + used, kReadChunk);
    // Cuts off the unread part of the chunk; its zero bytes would otherwise pass for end marks.
    buffer_.resize(used + (n.ok() ? n.value() : 0));
    if (!n.ok()) return Error::wrap("DevTools pipe", n.error());
    if (n.value() == 0) return Error("the browser closed the DevTools pipe");
  }
}

}  // namespace ombrix::browser
