// The program's version and the check for a newer release.
#include <chrono>

#include "core/app/app.h"
#include "core/app/version.h"
#include "core/app/version_info.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/http/http_client.h"

namespace ombrix {

namespace {

constexpr std::chrono::seconds kUpdateCheckLimit{10};

}  // namespace

nlohmann::ordered_json App::GetAppVersion() {
  return {{"version", kAppVersion}, {"version_code", kAppVersionCode}};
}

Result<nlohmann::ordered_json> App::CheckForUpdates() {
  // One limit for the whole exchange: connecting, redirects, headers and body together.
  auto deadline = std::chrono::steady_clock::now() + kUpdateCheckLimit;
  http::Options options;
  options.connectTimeout = kUpdateCheckLimit;
  options.timeout = kUpdateCheckLimit;
  options.cancelled = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
  http::Request request;
  request.url = config::current()->endpoints.updateManifestUrl;
  http::Response response = http::HttpClient(options).send(request);
  if (response.statusCode == 0) {
    // curl's own limit is the same ten seconds and may end the exchange a tick before
    // the deadline's clock does: either one is the limit reached.
    const bool timedOut = std::chrono::steady_clock::now() >= deadline ||
                          response.failure.stage == http::FailureStage::kTimeLimit;
    Error err(timedOut
                  ? "Get \"" + request.url + "\": timeout after 10 s (" + response.error + ")"
                  : "Get \"" + request.url + "\": " + response.error);
    OLOG("检查更新失败: {}", err.message());
    return err;
  }
  if (!response.error.empty()) {
    // The head arrived but the body did not come whole.
    Error err(response.error);
    OLOG("读取版本信息失败: {}", err.message());
    return err;
  }
  auto info = parseVersionInfo(response.body);
  if (!info) {
    OLOG("解析版本信息失败: {}", info.error().message());
    return info.error();
  }
  return nlohmann::ordered_json{{"current_version", kAppVersion},
                                {"latest_version", info->Version},
                                {"has_update", info->VersionCode > kAppVersionCode},
                                {"download_url", info->DownloadURL},
                                {"file_size", info->FileSize},
                                {"update_log", info->UpdateLog},
                                {"release_date", info->ReleaseDate},
                                // Where 立即下载 leads: a page served to another machine opens
                                // it there, not on the machine that runs Ombrix.
                                {"download_page", config::current()->endpoints.downloadPageUrl}};
}

Status App::OpenDownloadPage() {
  if (auto shellCtx = shell()) {
    if (auto err = shellCtx->openUrl(config::current()->endpoints.downloadPageUrl)) {
      OLOG("⚠️ 打开下载页面失败: {}", err->message());
    }
  }
  return std::nullopt;
}

}  // namespace ombrix
