#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

namespace ombrix::http::detail {

// Owned libcurl objects: each one is released on every path out of the code that made it.
struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct UrlCleanup {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// A curl_slist that frees itself; append() reports whether the line could be added.
class StringList {
 public:
  StringList() = default;
  ~StringList() { curl_slist_free_all(head_); }
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  [[nodiscard]] bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(head_, line.c_str());
    if (next == nullptr) return false;  // the old list stays valid and owned
    head_ = next;
    return true;
  }
  [[nodiscard]] curl_slist* get() const { return head_; }

 private:
  curl_slist* head_ = nullptr;
};

// libcurl's process-wide set-up, done once and never undone (other threads may still be
// using curl while the process ends). Thread-safe; false when curl could not start.
[[nodiscard]] bool ensureCurlReady();

}  // namespace ombrix::http::detail
