// The recordings as the real program in serve mode serves them to the page's player:
// one range of bytes, or the whole file; a range outside the file is refused with the
// file's size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/utf8_path.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

TEST(ServeMediaRanges, OneRangeIsAPartAndOneOutsideTheFileIs416) {
  test::TempDir dir;
  // Its recording stays whatever the disk holds.
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n[storage]\nkeep_free_gb = 0\n");
  test::writeText(dir.path() / "data" / "streamers.json",
                  json{{"streamers", json::array()}, {"settings", {{"savePath", dir.str() + "/video"}}}}.dump());
  const std::string content = std::string(300000, 'r') + "the end";
  test::writeText(dir.path() / "video" / platform::utf8Path("主播甲/主播甲_2025-03-07_21-05-09.mp4"), content);
  const std::uint64_t size = content.size();
  const std::string sizeText = std::to_string(size);

  test::ServeProcess server(dir.path(), {"--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();
  auto listed = client.Post("/api/GetRecordingFiles", {{"X-Ombrix-Token", server.token()}}, "[0, 10]",
                            "application/json");
  ASSERT_TRUE(listed);
  json items = json::parse(listed->body, nullptr, false)["result"]["items"];
  ASSERT_EQ(items.size(), 1u) << listed->body;
  const std::string url = items[0]["url"];

  struct Case {
    std::vector<std::string> ranges;  // Range headers sent
    int status;
    std::string contentRange;  // empty: none
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"bytes=100-199"}, 206, "bytes 100-199/" + sizeText, content.substr(100, 100)},
      {{"bytes=-7"}, 206, "bytes " + std::to_string(size - 7) + "-" + std::to_string(size - 1) + "/" + sizeText,
       "the end"},
      {{"bytes=" + std::to_string(size - 7) + "-"}, 206,
       "bytes " + std::to_string(size - 7) + "-" + std::to_string(size - 1) + "/" + sizeText, "the end"},
      {{}, 200, "", content},
      {{"bytes=0-123456789012345678901"}, 206, "bytes 0-" + std::to_string(size - 1) + "/" + sizeText, content},
      {{"bytes=" + sizeText + "-"}, 416, "bytes */" + sizeText, ""},
      {{"bytes=123456789012345678901-"}, 416, "bytes */" + sizeText, ""},
      {{"bytes=0-1,5-6"}, 200, "", content},
      {{"bytes=0-1", "bytes=5-6"}, 200, "", content},
      {{"bytes=abc"}, 200, "", content},
      {{"bytes=5-1"}, 200, "", content},
  };
  for (const auto& c : cases) {
    std::string shown;
    httplib::Headers headers;
    for (const auto& r : c.ranges) {
      headers.emplace("Range", r);
      shown += "[" + r + "]";
    }
    SCOPED_TRACE("Range: " + shown);
    auto answer = client.Get(url, headers);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(answer->body.size(), c.body.size());
    EXPECT_TRUE(answer->body == c.body);
  }
}

}  // namespace
}  // namespace ombrix
