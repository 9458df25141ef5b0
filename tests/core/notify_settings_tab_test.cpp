// The settings tab's 通知 block through the bridge: what it shows, what it saves, and
// the test message reaching real loopback services.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/config/config.h"
#include "detector_test_support.h"
#include "frontends/bridge/method_table.h"
#include "platform/file.h"
#include "support/service_receiver.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

// Runs a real App on a temporary folder and calls it by method name, as the frontend does, with
// loopback servers in place of the services.
class NotifySettingsTab : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    // config.ini sets ntfy; the tab adds Telegram.
    config::Config c = config::defaults();
    // The members, app_ included, are built before SetUp runs. The address set here is therefore
    // seen only because the settings are looked up when needed, not copied when the App is made.
    c.notify.ntfyUrl = ntfy_.baseUrl() + "/from-config-ini";
    config::setCurrent(c);
  }
  // The current configuration belongs to the whole process; without the reset, later tests would
  // inherit this ntfy address.
  void TearDown() override { config::setCurrent(config::defaults()); }

  BridgeAnswer call(std::string_view method, json args = json::array()) { return callBridge(app_, method, args); }
  json shown() {
    BridgeAnswer answer = call("GetNotifySettings");
    EXPECT_TRUE(answer.ok) << answer.error;
    return json::parse(answer.result.dump());
  }
  // Builds the argument list of UpdateNotifySettings: an array with one object, whose "values"
  // maps setting keys to strings.
  json telegram(const std::string& token) {
    return json::array({{{"values",
                          {{"telegram_api", telegram_.baseUrl()},
                           {"telegram_bot_token", token},
                           {"telegram_chat_id", "42"}}}}});
  }

  // Members are destroyed in reverse order, so the App goes first, while its storage, the folder,
  // the servers and the log capture still exist.
  test::LogCapture log_;
  test::ServiceReceiver ntfy_{200, "{}"};
  test::ServiceReceiver telegram_{200, R"({"ok":true})"};
  test::TempDir dir_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

TEST_F(NotifySettingsTab, TheTestButtonReachesEveryChannelAndSecretsStayHidden) {
  BridgeAnswer saved = call("UpdateNotifySettings", telegram("987654:SECRET-TOKEN"));
  ASSERT_TRUE(saved.ok) << saved.error;

  json view = shown();
  EXPECT_EQ(view["values"]["telegram_bot_token"], "9876…");
  EXPECT_EQ(view["values"]["telegram_chat_id"], "42");
  // The whole ntfy address counts as a secret, since its topic is in the path, so it is masked
  // like a token. The chat id above is shown in full.
  EXPECT_EQ(view["values"]["ntfy_url"], "http…");
  EXPECT_EQ(view["channels"], json::array({"ntfy", "telegram"}));
  EXPECT_EQ(view.dump().find("SECRET"), std::string::npos);
  EXPECT_EQ(view.dump().find("from-config-ini"), std::string::npos);

  BridgeAnswer sent = call("SendTestNotification");
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(json::parse(sent.result.dump()),
            json::parse(R"({"results": [{"channel": "ntfy", "ok": true, "error": ""},
                                        {"channel": "telegram", "ok": true, "error": ""}]})"));
  ASSERT_EQ(ntfy_.requests().size(), 1u);
  EXPECT_EQ(ntfy_.requests()[0].path, "/from-config-ini");
  ASSERT_EQ(telegram_.requests().size(), 1u);
  // The real token is used for sending; the mask exists only in what the tab is shown.
  EXPECT_EQ(telegram_.requests()[0].path, "/bot987654:SECRET-TOKEN/sendMessage");
  EXPECT_EQ(json::parse(telegram_.requests()[0].body)["chat_id"], "42");

  // The file holds only what the tab changed, readable by its owner alone.
  auto file = platform::readFile(dir_.file("data/notify.json"));
  ASSERT_TRUE(file);
  const json stored = json::parse(file.value());
  // The ntfy address came from config.ini, so saving Telegram must not copy it into the tab's
  // file.
  EXPECT_FALSE(stored.contains("ntfy_url"));
  EXPECT_EQ(stored["telegram_bot_token"], "987654:SECRET-TOKEN");
  EXPECT_EQ(log_.count("SECRET-TOKEN"), 0);
}

// Separates two requests that are easily confused: an empty value means "unchanged", and removal
// needs the key listed under "clear". Otherwise saving the form untouched would wipe each masked
// secret.
TEST_F(NotifySettingsTab, AnEmptySecretKeepsTheStoredOneAndClearRemovesIt) {
  ASSERT_TRUE(call("UpdateNotifySettings", telegram("987654:SECRET-TOKEN")).ok);
  // The tab sends the field empty, as it shows secrets only masked.
  ASSERT_TRUE(call("UpdateNotifySettings", telegram("")).ok);
  ASSERT_TRUE(call("SendTestNotification").ok);
  ASSERT_EQ(telegram_.requests().size(), 1u);
  EXPECT_EQ(telegram_.requests()[0].path, "/bot987654:SECRET-TOKEN/sendMessage");

  ASSERT_TRUE(call("UpdateNotifySettings", json::array({{{"clear", {"telegram_bot_token", "ntfy_url"}}}})).ok);
  json view = shown();
  EXPECT_EQ(view["values"]["telegram_bot_token"], "");
  EXPECT_EQ(view["values"]["ntfy_url"], "");  // the tab's clear wins over config.ini
  BridgeAnswer none = call("SendTestNotification");
  // With no channel left the call fails with a message, instead of succeeding with an empty list
  // of results.
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "尚未设置任何通知渠道");
}

// Saving is all or nothing. The chat id and the events in the same call are valid, yet one bad
// address keeps them from being stored as well. The error names the key and the reason, not the
// value.
TEST_F(NotifySettingsTab, AnUnusableValueSavesNothingAndIsNamedByItsKey) {
  json args = json::array({{{"events", {"finished"}},
                            {"values", {{"dingtalk_webhook", "file:///tmp/x-secret"}, {"telegram_chat_id", "42"}}}}});
  BridgeAnswer refused = call("UpdateNotifySettings", args);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "通知设置未保存: dingtalk_webhook (不是 http 或 https 地址)");
  EXPECT_EQ(log_.count("x-secret"), 0);
  json view = shown();
  EXPECT_EQ(view["values"]["telegram_chat_id"], "");
  // Still the full default list, so the valid "finished" selection was not applied.
  EXPECT_EQ(view["events"].size(), config::kNotifyEvents.size());

  // An empty list is a valid choice, meaning no events at all, and must not fall back to the
  // default of all events.
  ASSERT_TRUE(call("UpdateNotifySettings", json::array({{{"events", json::array()}}})).ok);
  EXPECT_EQ(shown()["events"], json::array());
}

}  // namespace
}  // namespace ombrix
