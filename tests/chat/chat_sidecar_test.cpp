#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chat/chat_sidecar.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace ombrix::chat {
namespace {

ChatEvent comment(const std::string& nickname, const std::string& content) {
  ChatEvent e;
  e.kind = ChatKind::kChat;
  e.userId = "42";
  e.nickname = nickname;
  e.content = content;
  e.msgId = 7;
  return e;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What ffmpeg's own subtitle reader makes of an .ass file, as SRT text.
std::string ffmpegReadsAss(const std::string& path) {
  platform::SpawnOptions options;
  options.argv = {"ffmpeg", "-v", "error", "-i", "file:" + path, "-f", "srt", "-"};
  options.stdoutTo = platform::Output::kPipe;
  options.stderrTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return "(ffmpeg did not start)";
  platform::PipeEnd out = child->takeStdout();
  std::string text;
  char buffer[4096];
  for (;;) {
    auto n = out.readSome(buffer, sizeof buffer);
    if (!n.ok() || n.value() == 0) break;
    text.append(buffer, n.value());
  }
  if (!child->wait().success()) return "(ffmpeg failed)";
  return text;
}

TEST(ChatSidecar, WritesTheThreeFilesThatPlayersAndToolsRead) {
  test::TempDir dir;
  const std::string stem = dir.file("小明_2027-01-02_18-32-09");
  {
    auto sidecar = ChatSidecar::open(stem);
    ASSERT_TRUE(sidecar.ok()) << sidecar.error().message();
    sidecar->write(comment("观众甲", "主播好"), 1.5, 1767350000);
    ChatEvent gift;
    gift.kind = ChatKind::kGift;
    gift.userId = "43";
    gift.nickname = "阿花";
    gift.giftName = "小心心";
    gift.count = 3;
    sidecar->write(gift, 2.25, 1767350001);
    ChatEvent viewers;
    viewers.kind = ChatKind::kViewers;
    viewers.viewers = 1200;
    sidecar->write(viewers, 3, 1767350002);
    sidecar->write(comment("观众乙", "第二条"), 65.004, 1767350065);
    EXPECT_EQ(sidecar->comments(), 3u);
  }

  // One event a line, each a JSON object with the time since the start.
  std::istringstream lines(readText(stem + ".jsonl"));
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["kind"], "chat");
  EXPECT_EQ(events[0]["t"], 1.5);
  EXPECT_EQ(events[0]["nickname"], "观众甲");
  EXPECT_EQ(events[0]["content"], "主播好");
  EXPECT_EQ(events[1]["gift"], "小心心");
  EXPECT_EQ(events[1]["count"], 3);
  EXPECT_EQ(events[2]["viewers"], 1200);
  EXPECT_EQ(events[3]["t"], 65.004);

  // The subtitles as ffmpeg reads them: the comments and the gift, at their times.
  const std::string srt = ffmpegReadsAss(stem + ".ass");
  EXPECT_NE(srt.find("00:00:01,500 --> 00:00:09,500"), std::string::npos) << srt;
  EXPECT_NE(srt.find("主播好"), std::string::npos) << srt;
  EXPECT_NE(srt.find("阿花 送出 小心心 ×3"), std::string::npos) << srt;
  EXPECT_NE(srt.find("00:01:05,00"), std::string::npos) << srt;
  EXPECT_EQ(srt.find("1200"), std::string::npos) << "viewer counts are no comments";

  // The danmaku XML: whole, one <d> a comment, time first.
  const std::string xml = readText(stem + ".xml");
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n")) << xml;
  EXPECT_TRUE(xml.ends_with("</i>\n")) << xml;
  EXPECT_NE(xml.find("<d p=\"1.500,1,25,16777215,1767350000,0,42,7\">主播好</d>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<d p=\"65.004,"), std::string::npos) << xml;
}

TEST(ChatSidecar, ACommentIsShownAsTypedAndNeverAsMarkup) {
  test::TempDir dir;
  const std::string stem = dir.file("room");
  {
    auto sidecar = ChatSidecar::open(stem);
    ASSERT_TRUE(sidecar.ok());
    sidecar->write(comment("<b>x</b>", R"({\c&H0000FF&\fs200}红字 </d><d p="0">& more)"), 1, 1767350000);
  }
  const std::string xml = readText(stem + ".xml");
  EXPECT_NE(xml.find("&lt;/d&gt;&lt;d p=&quot;0&quot;&gt;&amp; more</d>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<d p=\"0\">"), std::string::npos) << xml;
  // ffmpeg drops real override blocks; the comment's own braces stay as text.
  const std::string srt = ffmpegReadsAss(stem + ".ass");
  EXPECT_NE(srt.find("｛＼c&H0000FF&＼fs200｝红字"), std::string::npos) << srt;
}

TEST(ChatSidecar, BusyMomentsSpreadOverLanes) {
  test::TempDir dir;
  const std::string stem = dir.file("busy");
  {
    auto sidecar = ChatSidecar::open(stem);
    ASSERT_TRUE(sidecar.ok());
    for (int i = 0; i < 5; ++i) sidecar->write(comment("n", "同一时刻的评论" + std::to_string(i)), 10, 0);
  }
  std::istringstream ass(readText(stem + ".ass"));
  std::vector<std::string> heights;
  for (std::string line; std::getline(ass, line);) {
    const auto at = line.find("\\move(1920,");
    if (at != std::string::npos) heights.push_back(line.substr(at + 11, line.find(',', at + 11) - at - 11));
  }
  ASSERT_EQ(heights.size(), 5u);
  for (std::size_t i = 1; i < heights.size(); ++i) EXPECT_NE(heights[i], heights[i - 1]);
}

TEST(ChatSidecar, AFolderThatCannotBeWrittenIsAnError) {
  test::TempDir dir;
  EXPECT_FALSE(ChatSidecar::open(dir.file("no/such/folder/x")).ok());
}

TEST(ChatSidecarText, TimesAndEscapes) {
  EXPECT_EQ(assTime(0), "0:00:00.00");
  EXPECT_EQ(assTime(3723.456), "1:02:03.46");
  EXPECT_EQ(assTime(-1), "0:00:00.00");
  EXPECT_EQ(assText("a{b}c\\d"), "a｛b｝c＼d");
}

}  // namespace
}  // namespace ombrix::chat
