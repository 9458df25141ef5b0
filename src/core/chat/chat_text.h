#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix::chat {

// Text from the chat as our files may carry it: valid UTF-8 (a broken sequence becomes
// U+FFFD), no control characters (line breaks and tabs become spaces), at most `limit`
// bytes, cut at a character boundary. What a stranger types never breaks a line format.
[[nodiscard]] std::string cleanChatText(std::string_view text, std::size_t limit = 600);

}  // namespace ombrix::chat
