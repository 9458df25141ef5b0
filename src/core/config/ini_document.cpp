/*
 * Turns INI text into a map from section and key to value and line number, and answers lookups in
 * it. parse walks the text line by line and carries two things from one line to the next: the open
 * section and, if the latest header was broken, that header's line number. A line is skipped,
 * changes this state, stores a pair or is recorded as a fault. Names are lower-cased both on
 * storing and in find, so the two sides must fold alike.
 */
#include "core/config/ini_document.h"

namespace ombrix::config {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The position of the first of `stops` in `s`, or of a ";" that follows white space
// (an inline comment), or s.size().
std::size_t findStopOrComment(std::string_view s, std::string_view stops) {
  // Starts false, so a leading ";" is no comment: "k=;x" keeps the value ";x", while "k= ;x" gives
  // an empty one.
  bool afterBlank = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (stops.find(s[i]) != std::string_view::npos) return i;
    if (afterBlank && s[i] == ';') return i;
    afterBlank = isBlank(s[i]);
  }
  return s.size();
}

// The leading word of a line that is not a pair: up to a blank or a separator.
std::string firstWord(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !isBlank(line[end]) && line[end] != '=' && line[end] != ':') ++end;
  return lowerAscii(line.substr(0, end));
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  IniDocument doc;
  std::string section;
  int badHeaderLine = 0;  // the broken header the lines now stand under; 0: none
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // With no newline left, end is npos and end + 1 would wrap to 0, so nothing would be removed
    // and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = findStopOrComment(line.substr(1), "]");
      // close counts from the character after "[", hence 1 + close. At size() - 1 nothing was
      // found and that index would lie past the end, so this test comes first. In "[ab ;c]" the
      // search stops at the ";", so the header counts as broken.
      if (close == line.size() - 1 || line[1 + close] != ']') {
        // Its pairs are not put into the section before it, nor guessed into another.
        badHeaderLine = lineNumber;
        doc.faults_.push_back({IniFault::Kind::kBadHeader, lineNumber,
                               lowerAscii(trim(line.substr(1, close))), "", 0});
        continue;
      }
      section = lowerAscii(line.substr(1, close));
      badHeaderLine = 0;
      continue;
    }
    std::size_t separator = findStopOrComment(line, "=:");
    // A comment may come before the separator: "abc ;x=1" stops at the ";" and is no pair.
    if (separator == line.size() || (line[separator] != '=' && line[separator] != ':')) {
      std::optional<std::string> in;
      if (badHeaderLine == 0) in = section;
      doc.faults_.push_back({IniFault::Kind::kNotAPair, lineNumber, in, firstWord(line), 0});
      continue;
    }
    std::string key = lowerAscii(trim(line.substr(0, separator)));
    if (badHeaderLine != 0) {
      doc.faults_.push_back({IniFault::Kind::kUnderBadHeader, lineNumber, std::nullopt, key, badHeaderLine});
      continue;
    }
    std::string_view value = line.substr(separator + 1);
    value = trim(value.substr(0, findStopOrComment(value, {})));
    doc.values_[{section, key}] = Entry{std::string(value), lineNumber};
  }
  return doc;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
  const Entry* entry = find(section, key);
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

const IniDocument::Entry* IniDocument::find(std::string_view section, std::string_view key) const {
  auto it = values_.find({lowerAscii(section), lowerAscii(key)});
  // The pointer leads into values_, so it must not outlive the document.
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace ombrix::config
