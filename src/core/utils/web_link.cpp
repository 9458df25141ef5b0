#include "core/utils/web_link.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log/logger.h"

namespace ombrix::utils {

namespace {

// `prefix` is in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower;
         });
}

}  // namespace

bool isWebLink(std::string_view url) {
  bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
  if (!plain) return false;
  std::string_view rest;
  if (startsWithNoCase(url, "https://")) rest = url.substr(8);
  else if (startsWithNoCase(url, "http://")) rest = url.substr(7);
  else return false;
  // A host must follow: "https:///etc/passwd" names none.
  return !rest.empty() && std::string_view("/?#\\@").find(rest.front()) == std::string_view::npos;
}

Status requireWebLink(const std::string& url) {
  if (isWebLink(url)) return std::nullopt;
  // Quoted and escaped: the refused text comes from outside and must not forge log lines,
  // here or where the error is logged again.
  std::string shown = fmt::format("{:?}", url);
  OLOG("⚠️ 已拒绝打开非网页地址: {}", shown);
  return Error("只能打开网页地址: " + shown);
}

}  // namespace ombrix::utils
