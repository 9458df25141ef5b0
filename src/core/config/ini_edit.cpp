#include "core/config/ini_edit.h"

#include <set>

namespace ombrix::config {

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct Line {
  std::string text;  // without its end
  std::string end;   // "\n", "\r\n" or "" (the last line)
};

// The section a header line opens, lower-cased; nullopt for any other line.
std::optional<std::string> headerOf(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::string("\x01");  // a broken header: no section of ours
  return lowerAscii(trim(line.substr(1, close - 1)));
}

// The key a pair line sets, lower-cased; empty for comments and other lines.
std::string keyOf(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return {};
  const auto separator = line.find_first_of("=:");
  if (separator == std::string_view::npos) return {};
  return lowerAscii(trim(line.substr(0, separator)));
}

std::string pair(const IniChange& change) { return change.first + " = " + *change.second; }

}  // namespace

std::string withValues(std::string_view text, std::string_view section, const std::vector<IniChange>& changes) {
  std::vector<Line> lines;
  std::string newline = "\n";
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back({std::string(text.substr(start)), ""});
      break;
    }
    std::string_view body = text.substr(start, end - start);
    std::string ending = "\n";
    if (!body.empty() && body.back() == '\r') {
      body.remove_suffix(1);
      ending = "\r\n";
      newline = ending;
    }
    lines.push_back({std::string(body), ending});
    start = end + 1;
  }

  const std::string wanted = lowerAscii(section);
  std::set<std::string> done;
  std::vector<Line> out;
  std::string current;  // keys before any header belong to ""
  std::optional<std::size_t> lastOfSection;  // in `out`: where keys the section lacks go
  bool sectionSeen = wanted.empty();
  for (const Line& line : lines) {
    if (auto header = headerOf(line.text)) {
      current = *header;
      out.push_back(line);
      if (current == wanted) {
        sectionSeen = true;
        lastOfSection = out.size() - 1;
      }
      continue;
    }
    if (current != wanted) {
      out.push_back(line);
      continue;
    }
    const std::string key = keyOf(line.text);
    const IniChange* change = nullptr;
    for (const IniChange& c : changes) {
      if (!key.empty() && lowerAscii(c.first) == key) change = &c;
    }
    if (change == nullptr) {
      out.push_back(line);
      if (!trim(line.text).empty()) lastOfSection = out.size() - 1;
      continue;
    }
    // The first line of the key takes the value; later ones would win when read, so go.
    if (done.insert(key).second && change->second) {
      out.push_back({pair(*change), line.end});
      lastOfSection = out.size() - 1;
    }
  }

  std::vector<Line> added;
  for (const IniChange& c : changes) {
    if (c.second && !done.count(lowerAscii(c.first))) added.push_back({pair(c), newline});
  }
  if (added.empty()) {
    std::string result;
    for (const Line& l : out) result += l.text + l.end;
    return result;
  }
  if (!out.empty() && out.back().end.empty()) out.back().end = newline;
  if (!sectionSeen) {
    if (!out.empty() && !trim(out.back().text).empty()) out.push_back({"", newline});
    out.push_back({"[" + std::string(section) + "]", newline});
    out.insert(out.end(), added.begin(), added.end());
  } else {
    // Keys outside any section go before the first header; those of a section after
    // its last line that is not blank.
    std::size_t at = 0;
    if (lastOfSection) {
      at = *lastOfSection + 1;
    } else {
      while (at < out.size() && !headerOf(out[at].text)) ++at;
    }
    if (at > 0 && out[at - 1].end.empty()) out[at - 1].end = newline;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  }
  std::string result;
  for (const Line& l : out) result += l.text + l.end;
  return result;
}

}  // namespace ombrix::config
