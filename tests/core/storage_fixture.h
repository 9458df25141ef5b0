#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/storage/storage.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A data file in a folder of its own, and the store over it.
class StorageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string file_ = dir_.file("data/streamers.json");
  Storage storage_{file_};
};

inline Streamer streamer(const std::string& id, const std::string& url = "https://live.douyin.com/1") {
  return {id, "name" + id, "", "douyin", url, "undetected", "auto", "video"};
}

}  // namespace ombrix::test
