/*
 * Builds encoded push frames for tests in layers. A message builder fills one protobuf body, and
 * wrap serializes it and pairs it with a method name and a fresh id. pushFrame copies such
 * messages into a Response, which becomes the payload of a serialized PushFrame, gzipped or not as
 * the options say. plainFrame leaves the Response out and puts the caller's bytes straight into
 * the frame. The id counter is the one piece of state shared between calls.
 */
#include "chat/push_frames.h"

#include <atomic>
#include <stdexcept>

#include <zlib.h>

#include "push_messages.pb.h"

namespace ombrix::test {

namespace push = ombrix::test::push;

namespace {

push::User user(std::uint64_t id, const std::string& nickname) {
  push::User u;
  u.set_id(id);
  u.set_nickname(nickname);
  return u;
}

// One counter for every kind: the channel's message ids are unique across kinds.
std::int64_t nextMessageId() {
  // The increment comes first, so the first id is 7000000000000000001. The atomic keeps ids
  // distinct when threads build messages at once. Which id a message gets depends on how many were
  // built before it, so compare with its msgId and not with a literal.
  static std::atomic<std::int64_t> nextId{7000000000000000000};
  return ++nextId;
}

template <class M>
TestPushMessage wrap(const std::string& method, const M& message) {
  // Nothing checks that the name fits the type of the body; otherMessage relies on this to send a
  // chat body under a name of the caller's choice.
  return TestPushMessage{method, message.SerializeAsString(), nextMessageId()};
}

}  // namespace

TestPushMessage chatMessage(std::uint64_t userId, const std::string& nickname, const std::string& content,
                            std::uint64_t createTime) {
  push::ChatMessage m;
  m.mutable_common()->set_method("WebcastChatMessage");
  m.mutable_common()->set_createtime(createTime);
  *m.mutable_user() = user(userId, nickname);
  m.set_content(content);
  return wrap("WebcastChatMessage", m);
}

TestPushMessage giftMessage(std::uint64_t userId, const std::string& nickname, const std::string& giftName,
                            std::uint64_t repeatCount) {
  push::GiftMessage m;
  // The id here and the one in the nested gift below must stay equal, so that both places describe
  // one gift.
  m.set_giftid(463);
  m.set_repeatcount(repeatCount);
  m.set_combocount(repeatCount);
  *m.mutable_user() = user(userId, nickname);
  m.mutable_gift()->set_name(giftName);
  m.mutable_gift()->set_id(463);
  return wrap("WebcastGiftMessage", m);
}

TestPushMessage memberMessage(std::uint64_t userId, const std::string& nickname) {
  push::MemberMessage m;
  *m.mutable_user() = user(userId, nickname);
  m.set_membercount(12);
  return wrap("WebcastMemberMessage", m);
}

TestPushMessage likeMessage(std::uint64_t userId, const std::string& nickname, std::uint64_t count) {
  push::LikeMessage m;
  m.set_count(count);
  // The total is fixed and does not follow the count: a message for 5 likes still carries 1000.
  m.set_total(1000);
  *m.mutable_user() = user(userId, nickname);
  return wrap("WebcastLikeMessage", m);
}

TestPushMessage viewersMessage(std::int64_t total) {
  push::RoomUserSeqMessage m;
  m.set_total(total);
  return wrap("WebcastRoomUserSeqMessage", m);
}

TestPushMessage controlMessage(int status) {
  push::ControlMessage m;
  m.set_status(status);
  return wrap("WebcastControlMessage", m);
}

TestPushMessage otherMessage(const std::string& method) {
  push::ChatMessage m;
  m.set_content("something new");
  return wrap(method, m);
}

std::string gzipBytes(std::string_view bytes) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The output is made in a single deflate call, so the buffer must hold the whole result from the
  // start. deflateBound needs the initialized stream, hence its place after deflateInit2.
  std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  // avail_out is now the unused room: a 100 byte buffer with 40 left is cut to the 60 bytes
  // written.
  out.resize(out.size() - s.avail_out);
  // Freed before the result is checked, so the throw below does not leak the stream's memory.
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string pushFrame(const std::vector<TestPushMessage>& messages, const FrameOptions& options) {
  push::Response response;
  for (const TestPushMessage& m : messages) {
    push::Message* message = response.add_messages();
    message->set_method(m.method);
    message->set_payload(m.payload);
    message->set_msgid(m.msgId);
  }
  response.set_cursor("t-1700000000000_r-1_d-1_u-1_h-1");
  response.set_fetchinterval(1000);
  response.set_now(1700000000000);
  response.set_internalext(options.internalExt);
  response.set_needack(options.needAck);
  push::PushFrame frame;
  frame.set_seqid(1);
  frame.set_logid(options.logId);
  frame.set_service(88);
  frame.set_method(8);
  // The header, the payload encoding and the payload itself all follow options.gzip; change them
  // together, or the frame announces an encoding its payload does not have.
  push::HeadersList* header = frame.add_headers();
  header->set_key("compress_type");
  header->set_value(options.gzip ? "gzip" : "none");
  frame.set_payloadencoding(options.gzip ? "gzip" : "none");
  frame.set_payloadtype("msg");
  frame.set_payload(options.gzip ? gzipBytes(response.SerializeAsString()) : response.SerializeAsString());
  return frame.SerializeAsString();
}

// Sets neither headers nor a payload encoding, and the payload goes in uncompressed.
std::string plainFrame(const std::string& payloadType, const std::string& payload) {
  push::PushFrame frame;
  frame.set_logid(2);
  frame.set_payloadtype(payloadType);
  frame.set_payload(payload);
  return frame.SerializeAsString();
}

}  // namespace ombrix::test
