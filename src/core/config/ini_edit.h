#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::config {

// One key to set in a section: a value, or nullopt to remove the key.
using IniChange = std::pair<std::string, std::optional<std::string>>;

// `text` with the keys of `section` set as `changes` say, everything else as it was:
// comments, other keys, other sections, blank lines and line ends. A key's line is
// rewritten in place ("key = value"; later lines of the same key are dropped); a key the
// section lacks is added after its last line; a missing section is added at the end.
// Names compare without regard to ASCII case, as IniDocument reads them. Values must not
// hold line breaks (callers check).
[[nodiscard]] std::string withValues(std::string_view text, std::string_view section,
                                     const std::vector<IniChange>& changes);

}  // namespace ombrix::config
