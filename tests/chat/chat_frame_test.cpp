#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "chat/push_frames.h"
#include "core/chat/chat_event.h"
#include "core/chat/push_frame.h"

namespace ombrix::chat {
namespace {

struct KindCase {
  const char* name;
  std::function<test::TestPushMessage()> message;
  ChatKind kind;
  std::string nickname;
  std::string content;
  std::string giftName;
  std::uint64_t count;
  std::uint64_t viewers;
};

class EachKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EachKind, IsReadFromItsFieldNumbers) {
  const KindCase& c = GetParam();
  const FrameContent frame = readPushFrame(test::pushFrame({c.message()}));
  ASSERT_TRUE(frame.ok);
  EXPECT_EQ(frame.payloadType, "msg");
  ASSERT_EQ(frame.events.size(), 1u);
  const ChatEvent& e = frame.events[0];
  EXPECT_EQ(e.kind, c.kind);
  EXPECT_EQ(e.nickname, c.nickname);
  EXPECT_EQ(e.content, c.content);
  EXPECT_EQ(e.giftName, c.giftName);
  EXPECT_EQ(e.count, c.count);
  EXPECT_EQ(e.viewers, c.viewers);
  EXPECT_NE(e.msgId, 0u);
  if (!c.nickname.empty()) {
    EXPECT_EQ(e.userId, "1234567890123");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachKind,
    ::testing::Values(
        KindCase{"Chat", [] { return test::chatMessage(1234567890123, "小明", "主播好", 1700000000123); },
                 ChatKind::kChat, "小明", "主播好", "", 0, 0},
        KindCase{"Gift", [] { return test::giftMessage(1234567890123, "阿花", "小心心", 3); }, ChatKind::kGift,
                 "阿花", "", "小心心", 3, 0},
        KindCase{"Member", [] { return test::memberMessage(1234567890123, "路人"); }, ChatKind::kMember, "路人",
                 "", "", 0, 0},
        KindCase{"Like", [] { return test::likeMessage(1234567890123, "点赞的人", 15); }, ChatKind::kLike,
                 "点赞的人", "", "", 15, 0},
        KindCase{"Viewers", [] { return test::viewersMessage(4321); }, ChatKind::kViewers, "", "", "", 0, 4321},
        KindCase{"End", [] { return test::controlMessage(3); }, ChatKind::kEnd, "", "", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushFrame, ACommentKeepsItsTimeAndSeveralMessagesComeInOrder) {
  const FrameContent frame = readPushFrame(test::pushFrame(
      {test::chatMessage(1, "a", "one", 1700000000123), test::viewersMessage(7), test::chatMessage(2, "b", "two")}));
  ASSERT_TRUE(frame.ok);
  ASSERT_EQ(frame.events.size(), 3u);
  EXPECT_EQ(frame.events[0].createTime, 1700000000123u);
  EXPECT_EQ(frame.events[0].content, "one");
  EXPECT_EQ(frame.events[1].kind, ChatKind::kViewers);
  EXPECT_EQ(frame.events[2].content, "two");
}

TEST(PushFrame, KindsWeDoNotReadAreCountedAndLeftOut) {
  const FrameContent frame = readPushFrame(test::pushFrame(
      {test::otherMessage("WebcastBrandNewMessage"), test::controlMessage(1), test::chatMessage(1, "a", "hi")}));
  ASSERT_TRUE(frame.ok);
  ASSERT_EQ(frame.events.size(), 1u);
  EXPECT_EQ(frame.events[0].content, "hi");
  EXPECT_EQ(frame.unknownMessages, 2u) << "a control message other than the end is not an end";
}

TEST(PushFrame, AnAckIsAskedWithTheFramesLogIdAndTheResponsesExtension) {
  const FrameContent frame =
      readPushFrame(test::pushFrame({test::chatMessage(1, "a", "hi")}, {.logId = 987654321, .needAck = true}));
  ASSERT_TRUE(frame.ok);
  EXPECT_TRUE(frame.needAck);
  EXPECT_EQ(frame.logId, 987654321u);
  EXPECT_EQ(frame.internalExt, "internal_src:dim|wss_push_room_id:1");
}

// What the client sends, byte for byte as Douyin's page sends it: field 2 the logId,
// 7 the payload type, 8 the payload.
TEST(PushFrame, TheClientsHeartbeatAndAcknowledgement) {
  EXPECT_EQ(heartbeatFrame(), std::string("\x3a\x02hb"));
  EXPECT_EQ(ackFrame(300, "ext"), std::string("\x10\xac\x02\x3a\x03" "ack" "\x42\x03" "ext"));
  const auto ack = decodePushFrame(ackFrame(987654321, "internal_src:dim"));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->logId, 987654321u);
  EXPECT_EQ(ack->payloadType, "ack");
  EXPECT_EQ(ack->payload, "internal_src:dim");
}

TEST(PushFrame, AnUncompressedPayloadAndAHeartbeatRead) {
  const FrameContent plain = readPushFrame(test::pushFrame({test::chatMessage(1, "a", "hi")}, {.gzip = false}));
  ASSERT_TRUE(plain.ok);
  ASSERT_EQ(plain.events.size(), 1u);
  const FrameContent heartbeat = readPushFrame(test::plainFrame("hb"));
  EXPECT_TRUE(heartbeat.ok);
  EXPECT_EQ(heartbeat.payloadType, "hb");
  EXPECT_TRUE(heartbeat.events.empty());
}

TEST(PushFrame, BrokenFramesReadAsNothing) {
  const std::string whole = test::pushFrame({test::chatMessage(1, "a", "hi")});
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string badGzip = test::plainFrame("msg", "\x1f\x8b\x08\x00garbage that is not deflate");
  const Case cases[] = {
      {"truncated frame", whole.substr(0, whole.size() - 5)},
      {"broken gzip", badGzip},
      {"truncated gzip", test::plainFrame("msg", test::gzipBytes(std::string(2000, 'x')).substr(0, 30))},
      {"not protobuf", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    const FrameContent frame = readPushFrame(c.bytes);
    EXPECT_TRUE(frame.events.empty()) << c.what;
    if (std::string(c.what) != "empty") {
      EXPECT_FALSE(frame.ok) << c.what;
    }
  }
}

TEST(PushFrame, AHugeInflationIsRefused) {
  // 64 MB of zeros compress to about 64 KB: far beyond any real frame.
  const std::string bomb = test::gzipBytes(std::string(std::size_t{64} << 20, '\0'));
  EXPECT_FALSE(readPushFrame(test::plainFrame("msg", bomb)).ok);
}

TEST(PushFrame, StrangersTextIsCleaned) {
  const FrameContent frame = readPushFrame(test::pushFrame({test::chatMessage(
      1, "名\n字", std::string("line\nbreak\x01 and \xff\xfe bad ") + std::string(2000, 'a'))}));
  ASSERT_EQ(frame.events.size(), 1u);
  const ChatEvent& e = frame.events[0];
  EXPECT_EQ(e.nickname, "名 字");
  EXPECT_TRUE(e.content.starts_with("line break  and \xEF\xBF\xBD\xEF\xBF\xBD bad aaa")) << e.content;
  EXPECT_LE(e.content.size(), 600u);
  EXPECT_EQ(e.content.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace ombrix::chat
