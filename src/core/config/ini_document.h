#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::config {

// A line of an INI text that gave no pair.
struct IniFault {
  enum class Kind {
    kNotAPair,        // neither "name = value" nor a section header
    kBadHeader,       // "[" without "]"
    kUnderBadHeader,  // a pair whose section is unknown: its header could not be read
  };
  Kind kind = Kind::kNotAPair;
  int line = 0;  // from 1
  // The section the line stands in, lower-cased; for kBadHeader the name it seems to
  // give. nullopt for a line under a header that could not be read.
  std::optional<std::string> section;
  // The line's first word, lower-cased: the name it seems to set. Raw text of the file
  // (it may be a secret that lost its "name ="): not for the log as it stands.
  std::string word;
  int headerLine = 0;  // kUnderBadHeader: the header's line
};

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
// Indented lines are read like any other line: they do not continue the value above.
//
// A line that is none of these (no "=" or ":", a "[" without "]") is a fault and gives
// nothing; so do the pairs under a broken header, whose section cannot be told. Every
// other line still counts: one typo must not cost the rest of the file.
class IniDocument {
 public:
  struct Entry {
    std::string value;
    int line = 0;
  };

  [[nodiscard]] static IniDocument parse(std::string_view text);

  // The value of `key` in `section`, or nullopt when the key is absent.
  [[nodiscard]] std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // The value with the line it came from; null when absent.
  [[nodiscard]] const Entry* find(std::string_view section, std::string_view key) const;

  // The lines that gave nothing, in file order.
  [[nodiscard]] const std::vector<IniFault>& faults() const { return faults_; }

 private:
  std::map<std::pair<std::string, std::string>, Entry> values_;  // lower-cased names
  std::vector<IniFault> faults_;
};

}  // namespace ombrix::config
