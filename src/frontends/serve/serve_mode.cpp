#include "frontends/serve/serve_mode.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "frontends/serve/event_hub.h"
#include "frontends/serve/page_server.h"
#include "frontends/serve/serve_shell.h"
#include "frontends/serve/session_token.h"
#include "platform/descriptor_limit.h"
#include "platform/stop_signals.h"

namespace ombrix::serve {

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultPort = 8075;
constexpr std::size_t kMaxEventStreams = 8;

// 127.0.0.1 and the port setting; the default port when the setting is empty or wrong.
ListenAddress defaultAddress(const config::Config& config) {
  auto port = parsePort(config.sys.HttpListenPort);
  if (!port) {
    if (!config.sys.HttpListenPort.empty()) {
      OLOG("⚠️ http_listen_port 无效，使用默认端口 {}: {}", kDefaultPort, config.sys.HttpListenPort);
    }
    return {"127.0.0.1", kDefaultPort};
  }
  return {"127.0.0.1", port.value()};
}

// A service starts with a soft limit of 1024 descriptors and a far higher hard one; the
// headroom keeps ffmpeg, the browser and the data file working under a crowd of
// connections.
void raiseDescriptorLimit() {
  auto change = platform::raiseDescriptorLimit();
  if (!change) {
    OLOG("⚠️ 无法提高文件描述符上限: {}", change.error().message());
  } else if (change->after.soft != change->before.soft) {
    OLOG("文件描述符上限已从 {} 提高到 {}", change->before.soft, change->after.soft);
  }
}

// A setting serve needs on a line of config.ini that could not be read: serving without
// it could mean serving without the password that was set, or on another port.
Status unreadServeSetting(const config::Config& config, bool portFromConfig) {
  const config::ConfigFault* fault = config.faultIn("serve");
  if (fault == nullptr) fault = config.faultNaming("serve", "serve_password");
  if (fault == nullptr && portFromConfig) fault = config.faultNaming("", "http_listen_port");
  if (fault == nullptr) return std::nullopt;
  return Error("拒绝启动无界面模式：它需要的设置未能读取，请先修正 — " + fault->describe());
}

}  // namespace

Result<ServeOptions> parseServeArguments(const std::vector<std::string>& args) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--start") {
      options.start = true;
    } else if (args[i] == "--listen" && i + 1 < args.size()) {
      auto address = parseListenAddress(args[++i]);
      if (!address) return address.error();
      options.listen = address.value();
    } else {
      return Error("未知参数: " + args[i]);
    }
  }
  return options;
}

Status runServe(App& app, const ServeOptions& options) {
  // First, so that a stop request during start-up is kept for the wait below.
  platform::StopSignals signals;
  raiseDescriptorLimit();
  auto hub = std::make_shared<EventHub>(kMaxEventStreams);
  // A key of its own for the recordings' addresses, which sit in the page's markup.
  auto mediaKey = newSessionToken();
  if (!mediaKey) return mediaKey.error();
  app.startup(std::make_shared<ServeShell>(hub, mediaKey.value()));

  // After startup, which has read config.ini.
  auto config = config::current();
  if (auto unread = unreadServeSetting(*config, !options.listen)) return unread;
  ListenAddress address = options.listen.value_or(defaultAddress(*config));
  if (!isLoopbackHost(address.host) && config->serve.password.empty()) {
    return Error("拒绝在非本机地址 " + address.authority() +
                 " 上提供服务：请先在 config.ini 的 [serve] 段设置 serve_password");
  }

  auto token = newSessionToken();
  if (!token) return token.error();
  PageServer server(app, hub, mediaKey.value());
  auto port = server.bind(address, token.value(), config->serve.password);
  if (!port) return port.error();
  address.port = port.value();

  std::string tokenFile = tokenFilePath();
  if (auto error = writeTokenFile(tokenFile, token.value())) {
    return Error::wrap("写入会话令牌文件失败", *error);
  }

  // Decided before the address is announced: whoever sees it sees the detection state.
  (void)app.startDetectionAtLaunch(options.start);

  std::promise<bool> served;
  std::future<bool> servedResult = served.get_future();
  std::thread listener([&] {
    served.set_value(server.listen());
    signals.requestStop();
  });

  std::string url = "http://" + address.authority() + "/";
  OLOG("✅ 无界面模式已启动: {}", url);
  std::printf("Ombrix serve: %s\n", url.c_str());
  std::fflush(stdout);
  if (options.companion != nullptr) {
    options.companion->serving(url, [&signals] { signals.requestStop(); });
  }

  signals.wait();
  OLOG("正在停止无界面模式...");
  if (options.companion != nullptr) options.companion->stopping();
  // Open event streams end first; then the server.
  hub->close();
  server.stop();
  listener.join();
  std::remove(tokenFile.c_str());
  // listen() is false only when serving broke down, not after a stop.
  if (!servedResult.get()) return Error("HTTP服务意外停止: " + url);
  OLOG("✅ 无界面模式已停止");
  return std::nullopt;
}

}  // namespace ombrix::serve
