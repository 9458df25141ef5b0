#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/chat/chat_index_cache.h"
#include "core/chat/chat_replay.h"
#include "core/chat/chat_sidecar.h"
#include "support/temp_dir.h"

namespace ombrix::chat {
namespace {

namespace fs = std::filesystem;

ChatEvent event(ChatKind kind, const std::string& nickname, const std::string& content) {
  ChatEvent e;
  e.kind = kind;
  e.userId = "42";
  e.nickname = nickname;
  e.content = content;
  if (kind == ChatKind::kGift) {
    e.giftName = "小心心";
    e.count = 3;
  }
  if (kind == ChatKind::kViewers) e.viewers = 1200;
  return e;
}

std::string line(ChatKind kind, double t, const std::string& content = "hi", const std::string& nickname = "小明") {
  return jsonlLine(event(kind, nickname, content), t);
}

void append(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

class ChatReplayTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path file = dir.path() / "小明_2025-03-07_21-05-09.jsonl";
};

TEST_F(ChatReplayTest, CountsCommentsAMinuteAndSkipsBrokenLines) {
  append(file, line(ChatKind::kChat, 5) + line(ChatKind::kMember, 6) + line(ChatKind::kChat, 59.9) +
                   "{\"t\":61,\"kind\":\"chat\",\"content\":\"cut off by a ki\n" +  // a killed writer's half line
                   "\n" + line(ChatKind::kGift, 70) + line(ChatKind::kViewers, 80) + line(ChatKind::kLike, 100) +
                   "not json at all\n" + line(ChatKind::kChat, 190));
  ChatIndex index;
  ASSERT_FALSE(extendChatIndex(file, index));
  EXPECT_EQ(index.comments, 4u);
  EXPECT_EQ(index.perMinute, (std::vector<std::uint32_t>{2, 1, 0, 1}));
  EXPECT_EQ(index.brokenLines, 2u);
  EXPECT_EQ(index.readBytes, fs::file_size(file));
  ASSERT_EQ(index.minuteStarts.size(), 4u);
  EXPECT_EQ(index.minuteStarts[0], 0u);
  EXPECT_EQ(index.minuteStarts[2], index.minuteStarts[3]) << "a minute without lines begins where the next one does";
}

TEST_F(ChatReplayTest, AFileBeingWrittenIsReadOnAndAnUnendedLineWaits) {
  append(file, line(ChatKind::kChat, 1));
  ChatIndex index;
  ASSERT_FALSE(extendChatIndex(file, index));
  const std::string next = line(ChatKind::kChat, 65);
  append(file, next.substr(0, 10));  // the writer is in the middle of a line
  ASSERT_FALSE(extendChatIndex(file, index));
  EXPECT_EQ(index.comments, 1u);
  EXPECT_EQ(index.brokenLines, 0u);
  append(file, next.substr(10));
  ASSERT_FALSE(extendChatIndex(file, index));
  EXPECT_EQ(index.comments, 2u);
  EXPECT_EQ(index.perMinute, (std::vector<std::uint32_t>{1, 1}));
}

TEST_F(ChatReplayTest, TheCacheKeepsAnIndexWhileTheFileStaysAndFollowsItsChanges) {
  ChatIndexCache cache;
  EXPECT_FALSE(cache.indexOf(file)) << "no file";
  append(file, line(ChatKind::kChat, 1) + line(ChatKind::kChat, 2));
  ASSERT_EQ(cache.indexOf(file)->comments, 2u);
  append(file, line(ChatKind::kChat, 3));
  EXPECT_EQ(cache.indexOf(file)->comments, 3u) << "grown: read on";
  // Another file under the name, shorter: counted afresh.
  fs::remove(file);
  append(file, line(ChatKind::kChat, 120));
  const auto index = cache.indexOf(file);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->comments, 1u);
  EXPECT_EQ(index->perMinute, (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST_F(ChatReplayTest, TheCacheForgetsTheFileUsedLongestAgo) {
  ChatIndexCache cache(2);
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir.path() / ("f" + std::to_string(i) + ".jsonl"));
    append(files.back(), line(ChatKind::kChat, i));
    ASSERT_TRUE(cache.indexOf(files.back()));
  }
  // Each is still answered right, whichever was dropped.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.indexOf(files[i])->comments, 1u);
}

TEST_F(ChatReplayTest, AStretchHoldsItsCommentsOnlyAndThinsEvenly) {
  std::string text;
  for (int s = 0; s < 300; s += 2) text += line(ChatKind::kChat, s, "c" + std::to_string(s));
  text += line(ChatKind::kGift, 130.5, "", "阿花");
  append(file, text);
  ChatIndex index;
  ASSERT_FALSE(extendChatIndex(file, index));

  auto stretch = readChatStretch(file, index, 120, 132, 100);
  ASSERT_TRUE(stretch);
  std::vector<std::string> texts;
  for (const auto& c : stretch->comments) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"c120", "c122", "c124", "c126", "c128", "c130"}))
      << "the gift at 130.5 was written after 298 s, out of time order, and is not reached";
  EXPECT_FALSE(stretch->more);

  auto thinned = readChatStretch(file, index, 0, 60, 5);
  ASSERT_TRUE(thinned);
  EXPECT_TRUE(thinned->more);
  ASSERT_EQ(thinned->comments.size(), 5u);
  EXPECT_EQ(thinned->comments.front().text, "c0");
  EXPECT_GT(thinned->comments.back().t, 45) << "taken through the whole stretch, not its start";

  EXPECT_TRUE(readChatStretch(file, index, 900, 960, 100)->comments.empty()) << "past the end";
}

TEST_F(ChatReplayTest, AGiftReadsAsWhoGaveWhat) {
  append(file, line(ChatKind::kGift, 3, "", "阿花"));
  ChatIndex index;
  ASSERT_FALSE(extendChatIndex(file, index));
  auto stretch = readChatStretch(file, index, 0, 60, 10);
  ASSERT_TRUE(stretch);
  ASSERT_EQ(stretch->comments.size(), 1u);
  EXPECT_EQ(stretch->comments[0].kind, "gift");
  EXPECT_EQ(stretch->comments[0].text, "阿花 送出 小心心 ×3");
}

TEST_F(ChatReplayTest, SearchFindsTheMomentsOfAWord) {
  append(file, line(ChatKind::kChat, 10, "Hello everyone") + line(ChatKind::kChat, 20, "主播唱得真好") +
                   line(ChatKind::kMember, 25, "hello from a member line") +
                   "{\"t\":26,\"kind\":\"chat\",\"content\":\"hello, half a li\n" +
                   line(ChatKind::kChat, 30, "say HELLO again") + line(ChatKind::kChat, 40, "他说 \"好\" 了") +
                   line(ChatKind::kChat, 50, "nothing here", "hello_nick") + line(ChatKind::kGift, 60, "", "阿花"));
  struct Case {
    std::string word;
    std::vector<double> times;
  };
  const std::vector<Case> cases = {
      {"hello", {10, 30}},        // either case; not a member line, a broken one, nor a nickname
      {"HeLLo EVERY", {10}},
      {"唱得", {20}},
      {"\"好\"", {40}},           // text that JSON escapes in the file
      {"小心心", {60}},           // a gift's shown text
      {"no such word", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto found = searchChat(file, c.word, 100);
    ASSERT_TRUE(found) << c.word;
    std::vector<double> times;
    for (const auto& m : found->moments) times.push_back(m.t);
    EXPECT_EQ(times, c.times) << c.word;
    EXPECT_EQ(found->total, c.times.size()) << c.word;
  }
}

TEST_F(ChatReplayTest, SearchKeepsTheFirstMomentsAndCountsThemAll) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += line(ChatKind::kChat, i, "666");
  append(file, text);
  auto found = searchChat(file, "666", 10);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->total, 50u);
  ASSERT_EQ(found->moments.size(), 10u);
  EXPECT_EQ(found->moments.back().t, 9);
}

TEST_F(ChatReplayTest, TheChatFileOfARecordingIsTheJsonlBesideIt) {
  const fs::path video = dir.path() / "小明_2025-03-07_21-05-09.ts";
  EXPECT_FALSE(chatFileOf(video));
  append(file, line(ChatKind::kChat, 1));
  EXPECT_EQ(chatFileOf(video), file);
  fs::create_directory(dir.path() / "a.jsonl");
  EXPECT_FALSE(chatFileOf(dir.path() / "a.mp4")) << "a folder is no chat file";
}

}  // namespace
}  // namespace ombrix::chat
