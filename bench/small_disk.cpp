#include "small_disk.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace ombrix::bench {

namespace {

namespace fs = std::filesystem;

Status run(const std::vector<std::string>& argv) {
  platform::SpawnOptions options;
  options.argv = argv;
  options.stdoutTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return Error::wrap(argv[0], child.error());
  const platform::ExitStatus status = child->wait();
  if (!status.success()) return Error(argv[0] + " " + argv.back() + ": " + status.describe());
  return std::nullopt;
}

}  // namespace

Result<SmallDisk> SmallDisk::mount(const fs::path& image, const fs::path& at, std::uint64_t bytes) {
  if (::geteuid() != 0) return Error("mounting a small disk needs root");
  std::error_code ec;
  fs::create_directories(at, ec);
  if (ec) return Error("cannot make " + at.string() + ": " + ec.message());
  if (Status err = run({"truncate", "-s", std::to_string(bytes), image.string()})) return *err;
  // -m 0: no blocks kept for root, so that what statvfs calls available is all there is.
  if (Status err = run({"mkfs.ext4", "-q", "-F", "-m", "0", image.string()})) {
    fs::remove(image, ec);
    return *err;
  }
  if (Status err = run({"mount", "-o", "loop", image.string(), at.string()})) {
    fs::remove(image, ec);
    return *err;
  }
  return SmallDisk(image, at);
}

SmallDisk::SmallDisk(SmallDisk&& other) noexcept : image_(std::move(other.image_)), at_(std::move(other.at_)) {
  other.at_.clear();
  other.image_.clear();
}

SmallDisk::~SmallDisk() {
  if (at_.empty()) return;
  // A process that still has a file open there (an ffmpeg being killed) keeps it busy
  // for a moment; a lazy unmount as the last resort still frees the loop device.
  bool unmounted = false;
  for (int attempt = 0; attempt < 20 && !unmounted; ++attempt) {
    unmounted = !run({"umount", at_.string()});
    if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!unmounted && run({"umount", "-l", at_.string()})) {
    std::fprintf(stderr, "could not unmount %s\n", at_.c_str());
  }
  std::error_code ec;
  fs::remove(image_, ec);
  fs::remove(at_, ec);
}

std::int64_t SmallDisk::freeBytes() const {
  struct statvfs info {};
  if (::statvfs(at_.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::int64_t SmallDisk::totalBytes() const {
  struct statvfs info {};
  if (::statvfs(at_.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace ombrix::bench
