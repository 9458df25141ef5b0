#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace ombrix::config {

// The key/value pairs of an INI text, read line by line with no limit on a line's
// length (a real cookie runs to several kilobytes).
//
// The syntax is the one config.ini has always been read with:
// - "[name]" opens a section; text after the "]" is ignored; keys before any section
//   belong to the section "".
// - "name = value" or "name: value"; name and value are trimmed of white space.
// - a line whose first non-blank character is ";" or "#" is a comment; inside a value a
//   ";" that follows white space starts a comment that runs to the end of the line.
// - a UTF-8 byte-order mark at the start and "\r" before "\n" are ignored.
// - section and key names compare without regard to ASCII case.
// - a key given twice in one section keeps its last value.
// - a line that is none of these (no "=" or ":", a "[" without "]") makes the whole
//   text unreadable.
// Indented lines are read like any other line: they do not continue the value above.
class IniDocument {
 public:
  // The pairs of `text`, or an error naming the first line that cannot be read.
  [[nodiscard]] static Result<IniDocument> parse(std::string_view text);

  // The value of `key` in `section`, or nullopt when the key is absent.
  [[nodiscard]] std::optional<std::string> value(std::string_view section, std::string_view key) const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;  // lower-cased names
};

}  // namespace ombrix::config
