/*
 * Recovers the data a page pushes to its scripts in two steps: pushedText decodes the string of
 * each data push and joins them, then pushedRows cuts the result into rows. The cut must come
 * after the join, because a row may begin in one push and end in the next. The rows are views into
 * the text given to pushedRows, so that text must outlive them.
 */
#include "core/service/douyin/pushed_chunks.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/utils/json_span.h"

namespace ombrix::douyin {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Expects hex digits only: "1c" gives 1 * 16 + 12 = 28. The caller's limit of 15 digits keeps the
// value within 60 bits.
std::size_t hexValue(std::string_view digits) {
  std::size_t value = 0;
  for (char c : digits) {
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<std::size_t>(d);
  }
  return value;
}

}  // namespace

std::string pushedText(std::string_view page, std::string_view queue) {
  const std::string call = std::string(queue) + ".push(";
  std::string joined;
  for (std::size_t at = page.find(call); at != std::string_view::npos; at = page.find(call, at + call.size())) {
    std::size_t open = at + call.size();
    while (open < page.size() && isSpace(page[open])) ++open;
    // A push ends within its script: an unclosed one is not searched past it, which keeps
    // a page of many broken pushes linear.
    std::string_view script = page.substr(0, page.find("</script>", open));
    auto span = utils::jsonSpanAt(script, open);
    if (!span) continue;
    // With exceptions off, broken JSON gives a discarded value, which the array test below
    // rejects.
    nlohmann::json argument = nlohmann::json::parse(*span, nullptr, /*allow_exceptions=*/false);
    // [0] starts the queue, [1, text] carries data, other kinds carry none of ours.
    if (!argument.is_array() || argument.size() < 2 || argument[0] != 1 || !argument[1].is_string()) continue;
    joined += argument[1].get_ref<const std::string&>();
  }
  return joined;
}

std::vector<PushedRow> pushedRows(std::string_view text) {
  std::vector<PushedRow> rows;
  std::size_t pos = 0;
  auto nextLine = [&](std::size_t from) {
    std::size_t lineEnd = text.find('\n', from);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
  };
  while (pos < text.size()) {
    std::size_t idEnd = pos;
    while (idEnd < text.size() && isHex(text[idEnd])) ++idEnd;
    // Without both an ID and a colon this is no row, so the scan resumes after the next line
    // break.
    if (idEnd == pos || idEnd >= text.size() || text[idEnd] != ':') {
      pos = nextLine(pos);
      continue;
    }
    std::string_view id = text.substr(pos, idEnd - pos);
    const std::size_t body = idEnd + 1;
    if (body < text.size() && text[body] == 'T') {
      std::size_t lengthEnd = body + 1;
      while (lengthEnd < text.size() && isHex(text[lengthEnd])) ++lengthEnd;
      const std::size_t digits = lengthEnd - body - 1;
      // More than 15 hex digits would be a length past any page: not a text row.
      if (digits > 0 && digits <= 15 && lengthEnd < text.size() && text[lengthEnd] == ',') {
        const std::size_t start = lengthEnd + 1;
        // A length past the end is clamped to what is there, so a cut-off page still yields its
        // text.
        const std::size_t length = std::min(hexValue(text.substr(body + 1, digits)), text.size() - start);
        rows.push_back({id, text.substr(start, length), true});
        // In "a:T5,hello1c:x" the next row starts directly after "hello", with no line break
        // between them.
        pos = start + length;
        continue;
      }
    }
    // Also takes a 'T' row whose length did not parse, as a plain row.
    std::size_t end = text.find('\n', body);
    if (end == std::string_view::npos) end = text.size();
    rows.push_back({id, text.substr(body, end - body), false});
    pos = end + 1;
  }
  return rows;
}

}  // namespace ombrix::douyin
