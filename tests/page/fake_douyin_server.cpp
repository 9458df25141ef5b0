// The fake Douyin as a program of its own, for the page tests that drive the real program
// from Node: a few live rooms (one live, streaming a local live HLS stream that a real
// ffmpeg makes in real time once it is first asked for), a dead share link and two
// version manifests. The rooms answer at web/enter as at their pages, which weigh what a
// real one does. The follow feed (for a login of the fake's own) lists 晨跑's room. Prints one JSON line (its port and the config.ini values that point the
// program here) and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/follow_feed_answers.h"
#include "support/live_hls_stream.h"
#include "support/live_room_page.h"

namespace {

using ombrix::test::FakeDouyin;
using ombrix::test::LiveRoomPageOptions;

void room(FakeDouyin& fake, ombrix::test::DoorAnswers& doors, const std::string& id, const std::string& nickname,
          int status, const std::string& stream = {}) {
  LiveRoomPageOptions options;
  options.nickname = nickname;
  options.status = status;
  options.namedTitle = !nickname.empty();
  options.paddingBytes = std::size_t{1} << 20;  // a real page's scripts
  if (!stream.empty()) options.hlsFullHd = options.hlsHd = options.flvFullHd = options.flvHd = stream;
  fake.liveRoom(id, options);
  // A room without a name is unknown to web/enter: only its page tells of it.
  if (nickname.empty()) return;
  ombrix::test::DoorRoomOptions door;
  door.webRid = id;
  door.nickname = nickname;
  door.status = status;
  if (!stream.empty()) door.hlsFullHd = door.hlsHd = door.flvFullHd = door.flvHd = stream;
  doors.room(door);
}

void manifest(FakeDouyin& fake, const std::string& path, const nlohmann::json& body) {
  fake.page("www.douyin.com", path, body.dump(), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  FakeDouyin fake;
  ombrix::test::DoorAnswers doors(fake);
  if (argc > 1 && std::string(argv[1]) == "--refuse-web-enter") {
    doors.refuse(ombrix::test::DoorAnswers::kWebEnterPath, ombrix::test::DoorRefusal::kBadParams);
  }
  ombrix::test::LiveHlsStream stream;
  room(fake, doors, "7300000001", "夜读", 2, stream.url());
  room(fake, doors, "7300000002", "晨跑", 4);
  room(fake, doors, "7300000003", "<img src=x onerror=window.pwned=1><b>粗体</b>", 4);
  // A share link whose live room has ended and lost its name: refused when added.
  room(fake, doors, "7300000009", "", 4);
  fake.route("v.douyin.com", "/dead1/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://live.douyin.com/7300000009");
  });
  ombrix::test::FollowFeedAnswers feed(fake);
  ombrix::test::FeedAccount followed;
  followed.webRid = "7300000002";
  followed.nickname = "晨跑";
  feed.live({followed});
  manifest(fake, "/v105/Ombrix/version.json",
           {{"version", "1.0.5"},
            {"version_code", 105},
            {"download_url", "https://example.invalid/Ombrix-1.0.5.exe"},
            {"file_size", "35.2 MB"},
            {"update_log", "修复录制中断\n新增  多行   日志"},
            {"release_date", "2025-06-01"}});
  manifest(fake, "/v104/Ombrix/version.json", {{"version", "1.0.4"}, {"version_code", 104}});

  ombrix::config::Config config = fake.config();
  std::string connectTo;
  for (const auto& e : config.network.connectTo) connectTo += (connectTo.empty() ? "" : ", ") + e.text();
  nlohmann::json ready = {{"port", fake.port()}, {"connectTo", connectTo}, {"caFile", config.network.caFile}};
  std::printf("%s\n", ready.dump().c_str());
  std::fflush(stdout);

  // Until the parent closes our standard input (or goes away).
  while (std::cin.get() != std::char_traits<char>::eof()) {
  }
  return 0;
}
