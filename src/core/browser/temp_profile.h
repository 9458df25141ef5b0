#pragma once

#include <string>

#include "core/error.h"

namespace ombrix::browser {

// A fresh, private folder under the system's temp folder for one browser's profile,
// removed with everything in it when the object goes.
class TempProfile {
 public:
  [[nodiscard]] static Result<TempProfile> create();

  TempProfile(TempProfile&& other) noexcept;
  TempProfile& operator=(TempProfile&& other) noexcept;
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;
  ~TempProfile();

  [[nodiscard]] const std::string& path() const { return path_; }

  // Removes the folder now; the destructor then does nothing.
  void remove();

 private:
  explicit TempProfile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace ombrix::browser
