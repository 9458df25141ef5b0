#include <string>

#include "platform/command_line_win32.h"
#include "platform/paths.h"
#include "platform/wide_text_win32.h"

namespace ombrix::platform {

namespace {

// The extension of the file name, lower case ("" when it has none).
std::string extensionOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::size_t folder = name.find_last_of("\\/:");
  if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// One argument after the first: quoted when it must be, with the backslashes before a
// quote (or before the closing quote) doubled, since only those are escapes.
void appendArgument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::optional<std::string> programFile(const std::string& name, bool& refused) {
  refused = false;
  std::string file = extensionOf(name).empty() ? name + ".exe" : name;
  std::optional<std::string> found = findOnSearchPath(file);
  if (!found) {
    if (file.find_first_of("\\/:") == std::string::npos) return std::nullopt;
    found = file;
  }
  std::string ext = extensionOf(*found);
  if (ext == ".bat" || ext == ".cmd") {
    refused = true;
    return std::nullopt;
  }
  return found;
}

bool buildCommandLine(const std::vector<std::string>& argv, std::wstring& line) {
  line.clear();
  if (argv.empty()) return true;
  // The program name is read by other rules: up to the next quote, no escapes.
  if (argv[0].find('"') != std::string::npos) return false;
  std::wstring program = widen(argv[0]);
  if (program.empty() || program.find_first_of(L" \t") != std::wstring::npos) {
    line += L'"' + program + L'"';
  } else {
    line += program;
  }
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    appendArgument(line, widen(argv[i]));
  }
  return true;
}

}  // namespace ombrix::platform
