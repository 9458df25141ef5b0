// The real window under Xvfb with the real embedded page: the page's list, the bridge's
// calls and events, the folder dialog, and a start without a display.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/storage/storage.h"
#include "browser/browser_test_support.h"
#include "frontends/desktop/desktop_window.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace ombrix::desktop {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Only a safety net for a broken build; a healthy window answers in well under a second.
constexpr auto kPageDeadline = 90s;

// The second name is markup on purpose: the page must show its characters, not a bold x.
const char* const kStreamersFile = R"({
  "streamers": [
    {"id": "20250307210509", "name": "主播甲", "avatar": "", "platform": "douyin",
     "url": "https://live.douyin.com/123456", "status": "undetected",
     "recordStrategy": "auto", "recordMode": "video"},
    {"id": "20250307210510", "name": "<b>x</b>", "avatar": "", "platform": "douyin",
     "url": "https://live.douyin.com/654321", "status": "offline",
     "recordStrategy": "auto", "recordMode": "audio"}
  ]
})";

// Evaluates `body` in the page until `accept` takes its value.
std::optional<json> waitForPage(const WindowControl& window, const std::string& body,
                                const std::function<bool(const json&)>& accept) {
  // A failed evaluation, an answer that is not JSON and a value that accept refuses are all
  // treated alike: the page is asked again 50 ms later. After the deadline the result is empty,
  // and the caller decides what that means.
  auto deadline = std::chrono::steady_clock::now() + kPageDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = window.evaluate(body);
    if (answer) {
      // With exceptions switched off, bad JSON gives a discarded value instead of a throw, hence
      // the test on the next line.
      json value = json::parse(answer.value(), nullptr, false);
      if (!value.is_discarded() && accept(value)) return value;
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// Asks once. A failed evaluation comes back as an object with its message, so the comparison that
// later fails also prints the cause.
json evaluateJson(const WindowControl& window, const std::string& body) {
  auto answer = window.evaluate(body);
  if (!answer) return json{{"evaluateError", answer.error().message()}};
  return json::parse(answer.value(), nullptr, false);
}

// Waits until App::startup has handed its context over, i.e. the shell is usable.
std::shared_ptr<ShellContext> waitForShell(App& app) {
  // The result is still null if the deadline passes first, so callers test it before use.
  auto deadline = std::chrono::steady_clock::now() + kPageDeadline;
  while (!app.shell() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return app.shell();
}

// A working folder with the data file; the App reads it through its own Storage.
class DesktopWindowTest : public ::testing::Test {
 protected:
  DesktopWindowTest() : cwd_(dir_.path()), storage_(dir_.file("data/streamers.json")), app_(storage_) {
    // The page asks for updates at start-up: a closed local port, never the internet.
    test::writeText(dir_.file("config.ini"),
                    "[endpoints]\nupdate_manifest_url = http://127.0.0.1:9/Ombrix/version.json\n"
                    "[storage]\nkeep_free_gb = 0\n");  // its recordings stay whatever the disk holds
  }

  // The order of these members matters. The folder exists before it becomes the working directory,
  // and both come before Storage and App. Destruction runs the other way, so the folder goes last.
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_;
  Storage storage_;
  App app_;
};

TEST_F(DesktopWindowTest, ShowsStreamersAsTextAndAnswersCalls) {
  test::writeText(dir_.file("data/streamers.json"), kStreamersFile);
  std::filesystem::path artifacts = OMBRIX_ARTIFACTS_DIR;
  std::filesystem::create_directories(artifacts);
  std::filesystem::path picture = artifacts / "desktop-window.png";
  std::filesystem::remove(picture);

  std::optional<json> names;
  json title, markup, unknown, multiline, missing;
  Status pictureError;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    names = waitForPage(window,
                        "return Array.from(document.querySelectorAll("
                        "'#streamer-list-container .streamer-name'), n => n.textContent);",
                        [](const json& v) { return v.is_array() && v.size() == 2; });
    // The version joins the title when the program's answer to the page arrives.
    auto versioned = [](const json& v) {
      return v.is_string() && v.get<std::string>().find(" v") != std::string::npos;
    };
    title = waitForPage(window, "return document.title;", versioned)
                .value_or(evaluateJson(window, "return document.title;"));
    markup = evaluateJson(window, "return document.querySelectorAll('#streamer-list-container b').length;");
    unknown = evaluateJson(window,
                           "return await window.ombrix.call('NoSuchMethod', 1).then("
                           "v => ({ok: true, v}), e => ({ok: false, type: typeof e, text: e}));");
    multiline = evaluateJson(window,
                             "return await window.ombrix.call('Bad\\nName').then("
                             "v => null, e => e);");
    missing = evaluateJson(window, "return (await fetch('ombrix://app/missing.js')).status;");
    // Two frames, so what the DOM holds has been painted.
    (void)window.evaluate(
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    pictureError = window.snapshot(picture.string());
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  ASSERT_TRUE(names.has_value()) << "the list never showed two streamers";
  // Neither live nor recording: in the list's default order, by name.
  EXPECT_EQ(*names, json({"<b>x</b>", "主播甲"}));
  EXPECT_EQ(markup, 0) << "a name was inserted as markup";
  EXPECT_EQ(title, "Ombrix直播录屏 v1.0.4");
  EXPECT_EQ(unknown, json({{"ok", false}, {"type", "string"}, {"text", "unknown method: NoSuchMethod"}}));
  EXPECT_EQ(multiline, "unknown method: Bad\nName");
  EXPECT_EQ(missing, 404);
  EXPECT_FALSE(pictureError.has_value()) << pictureError->message();
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);

  // App keeps the context after the window is gone: events are dropped, the dialog fails.
  auto shell = app_.shell();
  ASSERT_TRUE(shell);
  shell->emit("detector:status", {{"monitoring", 0}, {"recording", 0}, {"message", ""}});
  EXPECT_FALSE(shell->selectDirectory("选择保存目录", dir_.str()).ok());
}

// The recordings tab's player reads a recording from the window's loopback media server,
// by its id, in the ranges a player asks for, and the page's own fetch (mpegts.js) may
// read the answers; a range outside the file is refused with the file's size, and one
// that is not a single range of bytes gets the whole file. The page scheme serves no
// recordings.
TEST_F(DesktopWindowTest, RecordingsAreServedByIdInRanges) {
  const std::filesystem::path saveRoot = dir_.path() / "video";
  test::writeText(dir_.file("data/streamers.json"),
                  json{{"streamers", json::array()}, {"settings", {{"savePath", dir_.str() + "/video"}}}}.dump());
  const std::filesystem::path file = saveRoot / platform::utf8Path("主播甲/主播甲_2025-03-07_21-05-09.mp4");
  test::writeText(file, std::string(300000, 'r') + "the end");
  const auto size = std::filesystem::file_size(file);
  const std::string sizeText = std::to_string(size);

  struct Case {
    std::string range;
    int status;
    json contentRange;  // null: none
    std::uint64_t length;
    std::string last;  // the answer's last 7 bytes, when set
  };
  const std::vector<Case> cases = {
      {"bytes=100-199", 206, "bytes 100-199/" + sizeText, 100, "rrrrrrr"},
      {"bytes=" + std::to_string(size - 7) + "-", 206, "bytes " + std::to_string(size - 7) + "-" +
                                                        std::to_string(size - 1) + "/" + sizeText, 7, "the end"},
      {"", 200, nullptr, size, "the end"},
      {"bytes=0-123456789012345678901", 206, "bytes 0-" + std::to_string(size - 1) + "/" + sizeText, size, "the end"},
      {"bytes=" + sizeText + "-", 416, "bytes */" + sizeText, 0, ""},
      {"bytes=-0", 416, "bytes */" + sizeText, 0, ""},
      {"bytes=0-1,5-6", 200, nullptr, size, "the end"},
      {"bytes=abc", 200, nullptr, size, "the end"},
  };
  std::optional<json> items;
  std::vector<json> answers;
  json unknown;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    items = waitForPage(window, "return (await window.ombrix.call('GetRecordingFiles', 0, 10)).items;",
                        [](const json& v) { return v.is_array() && v.size() == 1; });
    const std::string fetch =
        "const r = await fetch(url, {headers: range ? {Range: range} : {}});"
        "const body = new Uint8Array(await r.arrayBuffer());"
        "return {status: r.status, range: r.headers.get('Content-Range'), length: body.length,"
        "        last: String.fromCharCode(...body.slice(-7))};";
    if (items) {
      const std::string url = (*items)[0]["url"];
      for (const auto& c : cases) {
        answers.push_back(evaluateJson(
            window, "const url = " + json(url).dump() + "; const range = " + json(c.range).dump() + ";" + fetch));
      }
    }
    unknown = evaluateJson(window,
                           "return await fetch('ombrix://app/media/0123456789abcdef').then(r => r.status, e => 'refused');");
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  ASSERT_TRUE(items.has_value()) << "the recording was never listed";
  EXPECT_TRUE(std::regex_match((*items)[0]["url"].get<std::string>(),
                               std::regex(R"(http://127\.0\.0\.1:\d+/media/)" + (*items)[0]["id"].get<std::string>() +
                                          R"(\?key=[0-9a-f]{64})")))
      << (*items)[0]["url"];
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("Range: " + c.range);
    EXPECT_EQ(answers[i]["status"], c.status) << answers[i].dump();
    EXPECT_EQ(answers[i]["range"], c.contentRange);
    EXPECT_EQ(answers[i]["length"], c.length);
    if (!c.last.empty()) {
      EXPECT_EQ(answers[i]["last"], c.last);
    }
  }
  EXPECT_EQ(unknown, 404) << unknown.dump();
}

// The recordings tab's player in the window (WebKitGTK, which plays through GStreamer):
// real H.264/AAC recordings, in the default format (TS, through mpegts.js) and as MP4 (in
// WebKit's own player, which reads the loopback media server's ranges), get their length
// and play; a file it cannot read, of either kind, makes the player say so rather than
// show a black box, and with the decoders present it does not send the user to install
// them. Needs GStreamer's H.264 decoder (gstreamer1.0-libav, which the package recommends
// and scripts/install-deps.sh test installs).
TEST_F(DesktopWindowTest, ThePlayerPlaysARecordingAndSaysWhenAFileCannotPlay) {
  const std::filesystem::path folder = dir_.path() / "video" / platform::utf8Path("主播甲");
  std::filesystem::create_directories(folder);
  test::makeTestMedia(folder / platform::utf8Path("主播甲_2025-03-07_21-05-09.ts"), {.seconds = 3, .format = "mpegts"});
  test::makeTestMedia(folder / platform::utf8Path("主播甲_2025-03-07_21-30-00.mp4"), {.seconds = 3, .format = "mp4"});
  // Files of their kind in name only: nothing in them a demuxer can read.
  test::writeText(folder / platform::utf8Path("主播甲_2025-03-07_22-00-00.ts"), std::string(200000, '\x5a'));
  test::writeText(folder / platform::utf8Path("主播甲_2025-03-07_22-30-00.mp4"), std::string(200000, '\x5a'));
  test::writeText(dir_.file("data/streamers.json"),
                  json{{"streamers", json::array()}, {"settings", {{"savePath", dir_.str() + "/video"}}}}.dump());

  struct Case {
    std::string stamp;  // in the file's name
    std::string format;
    bool plays;
  };
  const std::vector<Case> cases = {
      {"21-05-09", "ts", true}, {"21-30-00", "mp4", true}, {"22-00-00", "ts", false}, {"22-30-00", "mp4", false}};

  // The player of the item whose file name holds `stamp`, opened from its ▶ button.
  const auto playScript = [](const std::string& stamp) {
    return "window.recordingsTab.closePlayer();"
           "const item = window.recordingsTab.items.find(i => i.file.includes(" + json(stamp).dump() + "));"
           "document.querySelector(`button[data-action=\"play\"][data-arg=\"${item.id}\"]`).click();"
           "return item.format;";
  };
  const std::string playerState =
      "const v = document.getElementById('player-video'); const e = document.getElementById('player-error');"
      "return {readyState: v.readyState, duration: Number.isFinite(v.duration) ? v.duration : -1,"
      "        currentTime: v.currentTime, message: e.classList.contains('hidden') ? '' : e.textContent,"
      "        buffered: Array.from({length: v.buffered.length}, (_, i) => [v.buffered.start(i), v.buffered.end(i)]),"
      "        paused: v.paused, seeking: v.seeking, networkState: v.networkState};";
  std::optional<json> listed;
  std::vector<json> formats;
  std::vector<std::optional<json>> states;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    (void)waitForPage(window, "return typeof window.recordingsTab;", [](const json& v) { return v == "object"; });
    (void)window.evaluate("app.switchTab('files');");
    listed = waitForPage(window,
                         "return document.querySelectorAll('button[data-action=\"play\"]').length;",
                         [&](const json& v) { return v == cases.size(); });
    if (listed) {
      for (const auto& c : cases) {
        formats.push_back(evaluateJson(window, playScript(c.stamp)));
        // Played: a picture to show (readyState 2 or more) and the clock moving on; or the
        // player's word that it cannot.
        states.push_back(waitForPage(window, playerState, [](const json& v) {
          const bool played = v.value("readyState", 0) >= 2 && v.value("currentTime", 0.0) > 0.2;
          return played || v.value("message", "") != "";
        }));
        if (!states.back()) std::fprintf(stderr, "the player's last state: %s\n", evaluateJson(window, playerState).dump().c_str());
      }
    }
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  ASSERT_TRUE(listed.has_value()) << "the recordings were never listed";
  ASSERT_EQ(states.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.stamp + "." + c.format);
    EXPECT_EQ(formats[i], c.format);
    ASSERT_TRUE(states[i].has_value()) << "the player neither played nor said why";
    const json& state = *states[i];
    if (c.plays) {
      EXPECT_EQ(state["message"], "") << state.dump();
      EXPECT_GE(state["readyState"].get<int>(), 2) << state.dump();
      EXPECT_NEAR(state["duration"].get<double>(), 3.0, 0.5) << state.dump();
    } else {
      const std::string format = c.format == "ts" ? "TS" : "MP4";
      EXPECT_EQ(state["message"], "无法播放这个 " + format +
                                      " 文件：文件已损坏或不完整，或用了本机解码器不支持的编码，可以用本机的播放器打开它试试。")
          << state.dump();
    }
  }
}

// Where the page finds no H.264 decoder (GStreamer's every one ranked out of use, as if
// not installed), a file that does not play gets the player's word on what to install.
TEST_F(DesktopWindowTest, WithoutDecodersAFileThatCannotPlayGetsTheInstallHint) {
  ::setenv("GST_PLUGIN_FEATURE_RANK", "avdec_h264:NONE,openh264dec:NONE,vah264dec:NONE,vah264lpdec:NONE", 1);
  const std::filesystem::path folder = dir_.path() / "video" / platform::utf8Path("主播甲");
  std::filesystem::create_directories(folder);
  test::writeText(folder / platform::utf8Path("主播甲_2025-03-07_22-30-00.mp4"), std::string(200000, '\x5a'));
  test::writeText(dir_.file("data/streamers.json"),
                  json{{"streamers", json::array()}, {"settings", {{"savePath", dir_.str() + "/video"}}}}.dump());
  std::optional<json> refused;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    (void)waitForPage(window, "return typeof window.recordingsTab;", [](const json& v) { return v == "object"; });
    (void)window.evaluate("app.switchTab('files');");
    auto listed = waitForPage(window, "return document.querySelectorAll('button[data-action=\"play\"]').length;",
                              [](const json& v) { return v == 1; });
    if (listed) {
      (void)window.evaluate("document.querySelector('button[data-action=\"play\"]').click();");
      refused = waitForPage(window,
                            "const e = document.getElementById('player-error');"
                            "return e.classList.contains('hidden') ? '' : e.textContent;",
                            [](const json& v) { return v != ""; });
    }
    window.close();
  };

  Status result = runWindow(app_, options);
  ::unsetenv("GST_PLUGIN_FEATURE_RANK");

  EXPECT_FALSE(result.has_value()) << result->message();
  ASSERT_TRUE(refused.has_value()) << "the player neither played nor said why";
  EXPECT_EQ(*refused,
            "无法播放这个 MP4 文件：缺少视频解码器（或文件已损坏）。在 Debian/Ubuntu 上请安装：sudo apt install "
            "gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad，然后重新打开 Ombrix。");
}

TEST_F(DesktopWindowTest, EventsReachOnlyCurrentSubscribersWithOnePayload) {
  json received;
  bool emptyNote = false;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    // Events go through the shell, which exists once startup has run; the page has to be loaded as
    // well before it can subscribe.
    auto shell = waitForShell(app_);
    // No data file: the page shows its empty-list view once GetStreamers answered.
    auto loaded = waitForPage(window,
                              "return document.querySelectorAll("
                              "'#streamer-list-container .empty-state').length === 1 && "
                              "document.querySelectorAll('.streamer-card').length === 0;",
                              [](const json& v) { return v == true; });
    emptyNote = loaded.has_value();
    if (shell && loaded) {
      shell->emit("test:ping", {{"n", 1}});  // before anyone listens: must not be kept
      (void)window.evaluate(
          "window.received = []; window.ombrix.on('test:ping', (...a) => window.received.push(a));");
      // Emitted from a second thread, as workers do. Nobody listens to test:pong, so it must leave
      // no trace. The join makes sure both emits were made before the page is asked.
      std::thread other([&] {
        shell->emit("test:pong", {{"n", 2}});
        shell->emit("test:ping", {{"n", 3}});
      });
      other.join();
      // Emits and evaluations reach the page in the order they were made.
      received = evaluateJson(window, "return window.received;");
    }
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  EXPECT_TRUE(emptyNote) << "an empty list must show the empty-list note";
  // The outer array holds the calls and the inner one the arguments of a call. So the listener ran
  // once with one argument: n = 1 came too early and n = 2 had another name.
  EXPECT_EQ(received, json::parse(R"([[{"n": 3}]])"));
}

// The dialog the worker waits for, found among the toplevels on the main thread.
GtkWindow* findDialog(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    const char* name = gtk_window_get_title(window);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && name != nullptr && std::string(name) == title &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
    }
  }
  // Frees the list, not the windows in it.
  g_list_free(windows);
  return found;
}

// Answers the dialog with `response` once it shows and has opened its start folder (the
// chooser opens it asynchronously); reports what it saw of it.
json answerDialog(const WindowControl& window, const char* title, int response) {
  // Polls in short visits to the main thread, so GTK can load the folder between them. The result
  // stays null if no dialog was answered, which tells the caller to close the window and so
  // release the waiting picker.
  auto deadline = std::chrono::steady_clock::now() + kPageDeadline;
  json seen;
  bool answered = false;
  while (!answered) {
    bool late = std::chrono::steady_clock::now() > deadline;
    bool shown = false;
    // The lambda writes to locals of this loop, which are read right after the call. A false
    // result means there is no window left to ask.
    bool open = window.runOnWindow([&](GtkWindow* main) {
      GtkWindow* dialog = findDialog(title);
      if (dialog == nullptr) return;
      shown = true;
      char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      // No folder yet, so come back later. Past the deadline the dialog is answered all the same,
      // with an empty folder in the report, so that the picker does not wait for ever.
      if (folder == nullptr && !late) return;
      seen = {{"modal", gtk_window_get_modal(dialog) != FALSE},
              {"overMain", gtk_window_get_transient_for(dialog) == main},
              {"selectsFolders", gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) ==
                                     GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER},
              {"folder", folder != nullptr ? folder : ""}};
      g_free(folder);
      // Looked at and answered in the same visit, so the dialog cannot change in between.
      gtk_dialog_response(GTK_DIALOG(dialog), response);
      answered = true;
    });
    // Gives up when the window is gone, or when time is up and no dialog has shown. A dialog that
    // shows late has already been answered above.
    if (!open || (late && !shown)) break;
    if (!answered) std::this_thread::sleep_for(20ms);
  }
  return seen;
}

TEST_F(DesktopWindowTest, FolderDialogAnswersTheWaitingWorker) {
  std::filesystem::create_directories(dir_.path() / "videos");
  std::string start = (dir_.path() / "videos").string();
  const char* title = "选择保存目录";
  // An empty optional means the picker never ran, which is different from a picker that returned
  // an error.
  std::optional<Result<std::string>> cancelled, accepted;
  json cancelSeen, acceptSeen;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    auto shell = waitForShell(app_);
    if (shell) {
      // selectDirectory blocks until the dialog is answered, so it needs a thread of its own while
      // this one plays the user.
      std::thread picker([&] { cancelled = shell->selectDirectory(title, start); });
      cancelSeen = answerDialog(window, title, GTK_RESPONSE_CANCEL);
      if (cancelSeen.is_null()) window.close();  // no dialog: closing releases the picker
      picker.join();
      // The second round uses the same title, so it also shows that a dialog can be opened again
      // after one was cancelled.
      std::thread again([&] { accepted = shell->selectDirectory(title, start); });
      acceptSeen = answerDialog(window, title, GTK_RESPONSE_ACCEPT);
      if (acceptSeen.is_null()) window.close();
      again.join();
    }
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  EXPECT_EQ(cancelSeen, json({{"modal", true}, {"overMain", true}, {"selectsFolders", true}, {"folder", start}}));
  ASSERT_TRUE(cancelled.has_value());
  ASSERT_TRUE(cancelled->ok()) << cancelled->error().message();
  // Cancelling is not an error: the result is ok and holds an empty path.
  EXPECT_EQ(cancelled->value(), "");
  ASSERT_FALSE(acceptSeen.is_null());
  ASSERT_TRUE(accepted.has_value());
  ASSERT_TRUE(accepted->ok()) << accepted->error().message();
  // Accepting without choosing gives the start folder back.
  EXPECT_EQ(accepted->value(), start);
}

TEST_F(DesktopWindowTest, OnlyWebLinksReachTheDesktop) {
  // The desktop's handlers for the schemes and for text files are one stub program that
  // notes what it was asked to open.
  const std::string opened = dir_.file("opened.txt");
  const std::string opener = dir_.file("opener");
  // The stub appends its first argument as one line, so the file lists what the desktop was asked
  // to open.
  test::writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // The refused ombrix-test scheme and text files have a handler as well. A link that slipped
  // through would really open and be noted, and not fail for want of a program.
  const char* kinds[] = {"x-scheme-handler/http", "x-scheme-handler/https",
                         "x-scheme-handler/ombrix-test", "text/plain"};
  std::string mimeTypes, defaults = "[Default Applications]\n";
  for (const char* kind : kinds) {
    mimeTypes += std::string(kind) + ";";
    defaults += std::string(kind) + "=ombrix-opener.desktop\n";
  }
  test::writeText(dir_.file("xdg-data/applications/ombrix-opener.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                      " %u\nMimeType=" + mimeTypes + "\n");
  // The two variables set next point the desktop lookup at these folders. That has to happen
  // before the window starts and links are opened.
  test::writeText(dir_.file("xdg-config/mimeapps.list"), defaults);
  ::setenv("XDG_DATA_HOME", dir_.file("xdg-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", dir_.file("xdg-config").c_str(), 1);
  // The file exists, so its link is refused for its scheme and not because nothing is there.
  test::writeText(dir_.file("notes.txt"), "a local file");

  struct Link {
    const char* url;
    bool opens;
  };
  // The table keeps a pointer into this string, so the string must outlive it.
  const std::string fileLink = "file://" + dir_.file("notes.txt");
  const std::vector<Link> links = {
      {fileLink.c_str(), false},
      {"ombrix-test://run", false},
      {"javascript:alert(1)", false},
      {"https://live.douyin.com/1", true},
      {"HTTP://live.douyin.com/2", true},
  };
  json list = json::array();
  for (std::size_t i = 0; i < links.size(); ++i) {
    // The id is the link's index, which lets the loop below open each link by its number.
    list.push_back({{"id", std::to_string(i)}, {"name", "主播"}, {"avatar", ""},
                    {"platform", "douyin"}, {"url", links[i].url}, {"status", "undetected"},
                    {"recordStrategy", "auto"}, {"recordMode", "video"}});
  }
  test::writeText(dir_.file("data/streamers.json"), json({{"streamers", list}}).dump());

  test::LogCapture log;
  // What the stub noted, sorted: the stubs run apart, in no fixed order.
  auto openedLinks = [&] {
    std::vector<std::string> lines;
    std::istringstream text(std::filesystem::exists(opened) ? test::readText(opened) : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // Sorted as openedLinks() sorts: by byte value, where the capital H comes before the small h.
  // The scheme keeps the case it was given.
  const std::vector<std::string> webLinks = {"HTTP://live.douyin.com/2", "https://live.douyin.com/1"};
  bool allOpened = false;
  WindowOptions options;
  options.onWindowReady = [&](const WindowControl& window) {
    // Once the page shows the list, App has loaded it.
    auto shown = waitForPage(window,
                             "return document.querySelectorAll("
                             "'#streamer-list-container .streamer-name').length;",
                             [&](const json& v) { return v == links.size(); });
    if (shown) {
      // The returned status is dropped; refusals are read from the log at the end.
      for (std::size_t i = 0; i < links.size(); ++i) (void)app_.OpenStreamerPage(std::to_string(i));
      // A stub started for a refused link (asked for first) has mostly noted it by the
      // time two links are noted; the refusal lines checked below do not depend on that.
      auto deadline = std::chrono::steady_clock::now() + kPageDeadline;
      // The assignment inside the condition keeps the last answer, so after the loop allOpened
      // tells success from a timeout.
      while (!(allOpened = openedLinks().size() >= webLinks.size()) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
    }
    window.close();
  };

  Status result = runWindow(app_, options);

  EXPECT_FALSE(result.has_value()) << result->message();
  ASSERT_TRUE(allOpened) << "the web links never reached the desktop";
  EXPECT_EQ(openedLinks(), webLinks);
  for (const Link& link : links) {
    // A refused link must give this text once, and a web link must not give it at all.
    std::string refusal = std::string("只能打开网页地址: \"") + link.url + "\"";
    EXPECT_EQ(log.count(refusal), link.opens ? 0 : 1) << link.url;
  }
}

// The window under `signal` sent to this process once it shows the page: closed as by
// its close button, the process still here to say so.
void closesOn(App& app, int signal) {
  WindowOptions options;
  options.onWindowReady = [signal](const WindowControl& window) {
    (void)waitForPage(window, "return document.readyState;", [](const json& v) { return v == "complete"; });
    ::kill(::getpid(), signal);
  };
  test::LogCapture log;
  Status result = runWindow(app, options);
  EXPECT_FALSE(result.has_value()) << result->message();
  EXPECT_EQ(log.count("收到停止信号 (" + std::to_string(signal) + ")，正在关闭窗口"), 1);
  EXPECT_EQ(log.count("窗口已关闭，等待工作线程结束"), 1);
}

TEST_F(DesktopWindowTest, InterruptClosesTheWindow) { closesOn(app_, SIGINT); }
TEST_F(DesktopWindowTest, TerminationClosesTheWindow) { closesOn(app_, SIGTERM); }
TEST_F(DesktopWindowTest, HangUpClosesTheWindow) { closesOn(app_, SIGHUP); }

TEST_F(DesktopWindowTest, WithoutDisplayReturnsAnError) {
  // Once GTK has opened a display, clearing the variables no longer takes it away, so the case can
  // be tested only in a fresh process.
  if (gdk_display_get_default() != nullptr) {
    GTEST_SKIP() << "GTK already runs in this process; ctest runs this case on its own";
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  bool opened = false;
  WindowOptions options;
  // Should a window open after all, it is closed at once, so that the test fails instead of
  // hanging.
  options.onWindowReady = [&](const WindowControl& window) {
    opened = true;
    window.close();
  };

  Status result = runWindow(app_, options);

  // Here a value in the Status is what is wanted: it carries the error.
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(result->message().find("cannot open display"), std::string::npos) << result->message();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(app_.shell()) << "startup must not run without a window";
}

}  // namespace
}  // namespace ombrix::desktop
