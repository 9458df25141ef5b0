#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

// A small ext4 file system in a file, loop-mounted for the life of the object: a disk
// the size of a home server's that recordings can fill in minutes. Free space on it
// behaves as on a real disk (a tmpfs would count memory). Needs root; Linux only.
namespace ombrix::bench {

class SmallDisk {
 public:
  // Makes `image` (`bytes` long, no blocks reserved for root) and mounts it at `at`.
  [[nodiscard]] static Result<SmallDisk> mount(const std::filesystem::path& image, const std::filesystem::path& at,
                                               std::uint64_t bytes);
  ~SmallDisk();  // unmounts and removes the image
  SmallDisk(SmallDisk&& other) noexcept;
  SmallDisk& operator=(SmallDisk&&) = delete;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return at_; }
  // Free bytes as the program measures them (statvfs: blocks available), and the size.
  [[nodiscard]] std::int64_t freeBytes() const;
  [[nodiscard]] std::int64_t totalBytes() const;

 private:
  SmallDisk(std::filesystem::path image, std::filesystem::path at) : image_(std::move(image)), at_(std::move(at)) {}

  std::filesystem::path image_;
  std::filesystem::path at_;  // empty once moved from
};

}  // namespace ombrix::bench
