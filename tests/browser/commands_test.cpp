// The resolve and probe commands of the real program against the fake Douyin, started
// from a working directory whose config.ini points at it.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

struct CommandRun {
  int status = -1;
  std::string out;
};

class Commands : public ::testing::Test {
 protected:
  Commands() {
    config::Config c = fake_.config();
    std::string connectTo;
    for (const auto& e : c.network.connectTo) connectTo += (connectTo.empty() ? "" : ", ") + e.text();
    test::writeText(dir_.path() / "config.ini",
                    "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile + "\n");
  }
  CommandRun run(const std::string& command, const std::string& argument) {
    std::string line = "cd '" + dir_.str() + "' && '" + std::string(OMBRIX_BINARY_DIR) + "/ombrix-recorder' " +
                       command + " '" + argument + "' 2>/dev/null";
    CommandRun r;
    FILE* p = ::popen(line.c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  test::TempDir dir_;
  test::FakeDouyin fake_;
};

TEST_F(Commands, ResolveNamesALiveRoomWithoutSavingIt) {
  test::LiveRoomPageOptions room;
  room.nickname = "命令主播";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  CommandRun r = run("resolve", "看 https://live.douyin.com/7301234567?x=1 吧");
  ASSERT_EQ(r.status, 0) << r.out;
  auto answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["url"], "https://live.douyin.com/7301234567");
  EXPECT_EQ(answer["name"], "命令主播");
  EXPECT_EQ(answer["platform"], "douyin");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data/streamers.json"));
}

TEST_F(Commands, ResolveShowsTheRefusal) {
  fake_.page("webcast.amemv.com", "/douyin/webcast/reflow/7480001", R"({"webRid":"7301234567"})");
  test::LiveRoomPageOptions room;
  room.nickname = "";
  room.status = 4;
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  CommandRun r = run("resolve", "https://webcast.amemv.com/douyin/webcast/reflow/7480001");
  EXPECT_NE(r.status, 0);
  auto answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["error"].get<std::string>().rfind("添加失败：直播间分享链接已失效\n\n原因：", 0), 0u);
}

TEST_F(Commands, ResolveRefusesTextWithoutALink) {
  // Without an http or https link there is nothing to resolve; the command says so and
  // fails instead of naming the text itself.
  CommandRun r = run("resolve", "a这是一段没有链接的中文文本内容测试一下");
  EXPECT_NE(r.status, 0);
  auto answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["error"].get<std::string>().rfind("添加失败：没有找到 http 或 https 链接", 0), 0u)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data/streamers.json"));
}

TEST_F(Commands, ResolveRefusesAUserPageWhoseIdIsNotAnId) {
  // User ids are ASCII; Chinese text in their place is refused before any probe (so a
  // nameless page's name, cut from its id, can no longer end inside a character).
  const std::string link = "https://www.douyin.com/user/a这是一段没有链接的中文";
  CommandRun r = run("resolve", link);
  EXPECT_EQ(r.status, 1);
  auto answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["error"], "添加失败：主页链接中没有有效的用户 ID（" + link +
                                 "），主页链接的格式是 https://www.douyin.com/user/ 加用户 ID");
}

TEST_F(Commands, ProbeReadsALiveRoomAndSaysByWhichDoor) {
  test::LiveRoomPageOptions room;
  room.nickname = "探测主播";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  CommandRun r = run("probe", "https://live.douyin.com/7301234567");
  ASSERT_EQ(r.status, 0) << r.out;
  auto answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["live"], true);
  EXPECT_EQ(answer["anchor_name"], "探测主播");
  EXPECT_EQ(answer["room_id"], "7301234567");
  // The addresses a recording would take: the default quality, 超清 (HD1).
  EXPECT_EQ(answer["record_url"], room.hlsHd);
  EXPECT_EQ(answer["flv_url"], room.flvHd);
  EXPECT_EQ(answer["door"], "room_page");  // this fake has no web/enter

  test::DoorAnswers doors(fake_);
  test::DoorRoomOptions door;
  door.webRid = "7301234567";
  door.nickname = "门里的主播";
  doors.room(door);
  r = run("probe", "https://live.douyin.com/7301234567");
  ASSERT_EQ(r.status, 0) << r.out;
  answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["door"], "web_enter");
  EXPECT_EQ(answer["anchor_name"], door.nickname);
  EXPECT_EQ(answer["record_url"], door.hlsHd);
}

TEST_F(Commands, ProbeOfAnUnreadableRoomFails) {
  fake_.page("live.douyin.com", "/7301234567", "<html>nothing</html>");
  CommandRun r = run("probe", "https://live.douyin.com/7301234567");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(nlohmann::json::parse(r.out).contains("error"));
}

}  // namespace
}  // namespace ombrix
