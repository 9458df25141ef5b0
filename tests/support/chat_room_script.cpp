#include "support/chat_room_script.h"

#include <nlohmann/json.hpp>

namespace ombrix::test {

std::string chatClientScript(const ChatClientOptions& o) {
  const std::string url = "wss://" + o.host + o.path + "?app_name=douyin_web&compress=gzip&room_id=" + o.roomId +
                          "&user_unique_id=7400000000000000000&signature=fake";
  return "<script>(function () {\n"
         "var url = " + nlohmann::json(url).dump() + ";\n"
         "var heartbeatMs = " + std::to_string(o.heartbeat.count()) + ";\n" +
         R"JS(
function readVarint(b, p) {
  var r = 0n, s = 0n;
  for (;;) { var x = b[p.i++]; r |= BigInt(x & 127) << s; s += 7n; if (x < 128 || p.i >= b.length) return r; }
}
// The fields of a protobuf message, as [number, value] pairs: varints as BigInt, bytes as views.
function fields(b) {
  var p = {i: 0}, out = [];
  while (p.i < b.length) {
    var key = Number(readVarint(b, p)), f = key >> 3, t = key & 7;
    if (t === 0) { out.push([f, readVarint(b, p)]); }
    else if (t === 2) { var n = Number(readVarint(b, p)); out.push([f, b.subarray(p.i, p.i + n)]); p.i += n; }
    else if (t === 1) { p.i += 8; } else if (t === 5) { p.i += 4; } else { break; }
  }
  return out;
}
function varint(n) {
  n = BigInt(n); var out = [];
  do { var x = Number(n & 127n); n >>= 7n; out.push(n ? x | 128 : x); } while (n);
  return out;
}
function bytesField(f, bytes) { return [(f << 3) | 2].concat(varint(bytes.length), Array.from(bytes)); }
function pushFrame(logId, type, payload) {
  var out = [];
  if (logId) out = out.concat([16], varint(logId));
  out = out.concat(bytesField(7, new TextEncoder().encode(type)));
  if (payload) out = out.concat(bytesField(8, payload));
  return new Uint8Array(out);
}
async function gunzip(bytes) {
  var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}
var ws = new WebSocket(url);
ws.binaryType = 'arraybuffer';
ws.onopen = function () {
  ws.send(pushFrame(0, 'hb'));
  setInterval(function () { if (ws.readyState === 1) ws.send(pushFrame(0, 'hb')); }, heartbeatMs);
};
ws.onmessage = async function (e) {
  var logId = 0n, type = '', encoding = '', payload = null;
  fields(new Uint8Array(e.data)).forEach(function (kv) {
    if (kv[0] === 2) logId = kv[1];
    if (kv[0] === 6) encoding = new TextDecoder().decode(kv[1]);
    if (kv[0] === 7) type = new TextDecoder().decode(kv[1]);
    if (kv[0] === 8) payload = kv[1];
  });
  if (type !== 'msg' || !payload) return;
  var raw = encoding === 'gzip' ? await gunzip(payload) : payload;
  var ext = new Uint8Array(0), needAck = false;
  fields(raw).forEach(function (kv) {
    if (kv[0] === 5) ext = kv[1];
    if (kv[0] === 9) needAck = kv[1] !== 0n;
  });
  if (needAck && ws.readyState === 1) ws.send(pushFrame(logId, 'ack', ext));
};
})();</script>
)JS";
}

}  // namespace ombrix::test
