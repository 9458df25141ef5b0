#include <gtest/gtest.h>

#include <chrono>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "support/local_server.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override { log::setEchoToStdout(false); }
  void pointAt(const std::string& url) {
    config::Config c = config::defaults();
    c.endpoints.updateManifestUrl = url;
    config::setCurrent(c);
  }
  test::TempDir dir_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

TEST_F(VersionCheck, GetAppVersionIsTheBuildsPair) {
  EXPECT_EQ(app_.GetAppVersion().dump(), R"({"version":"1.0.4","version_code":104})");
}

struct ManifestCase {
  const char* name;
  int status;
  std::string body;
  bool ok;
  bool hasUpdate;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

class Manifest : public VersionCheck, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(Manifest, ComparesTheVersionCodeOnly) {
  const auto& c = GetParam();
  test::LocalServer server;
  server.server().Get("/Ombrix/version.json", [&](const httplib::Request&, httplib::Response& res) {
    res.status = c.status;
    res.set_content(c.body, "application/json");
  });
  server.start();
  pointAt(server.baseUrl() + "/Ombrix/version.json");
  auto result = app_.CheckForUpdates();
  ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result->dump() : result.error().message());
  if (!c.ok) return;
  EXPECT_EQ(result->at("has_update"), c.hasUpdate);
  EXPECT_EQ(result->at("current_version"), "1.0.4");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Manifest,
    ::testing::Values(
        ManifestCase{"Same", 200, R"({"version":"1.0.4","version_code":104})", true, false},
        ManifestCase{"Newer", 200, R"({"version":"1.0.5","version_code":105})", true, true},
        ManifestCase{"NoCode", 200, R"({"version":"9.9.9"})", true, false},
        ManifestCase{"LowerTextHigherCode", 200, R"({"version":"0.1","version_code":200})", true, true},
        ManifestCase{"CapitalKeysAndExtras", 200, R"({"VERSION_CODE":105,"extra":[1],"Version":"x"})", true, true},
        ManifestCase{"ErrorStatusWithManifest", 500, R"({"version_code":105})", true, true},
        ManifestCase{"CodeAsText", 200, R"({"version_code":"105"})", false, false},
        ManifestCase{"CodeWithFraction", 200, R"({"version_code":105.5})", false, false},
        ManifestCase{"HtmlNotFound", 404, "<html><body>404 Not Found</body></html>", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionCheck, ResultCarriesTheManifestTexts) {
  test::LocalServer server;
  server.server().Get("/v.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"1.1.0","version_code":110,"download_url":"https://d/x.exe",)"
                    R"("file_size":"50MB","update_log":"a\nb","release_date":"2026-12-01"})",
                    "application/json");
  });
  server.start();
  pointAt(server.baseUrl() + "/v.json");
  auto result = app_.CheckForUpdates();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->dump(),
            R"({"current_version":"1.0.4","latest_version":"1.1.0","has_update":true,)"
            R"("download_url":"https://d/x.exe","file_size":"50MB","update_log":"a\nb","release_date":"2026-12-01",)"
            R"("download_page":"https://ombrix.app/"})");
}

TEST_F(VersionCheck, UnreachableServerFails) {
  pointAt("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/v.json");
  auto result = app_.CheckForUpdates();
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().message().empty());
}

TEST_F(VersionCheck, SilentServerFailsAtTheTenSecondLimit) {
  test::SilentServer silent;
  pointAt("http://127.0.0.1:" + std::to_string(silent.port()) + "/v.json");
  auto start = std::chrono::steady_clock::now();
  auto result = app_.CheckForUpdates();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("timeout"), std::string::npos) << result.error().message();
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(60));  // safety net only
}

}  // namespace
}  // namespace ombrix
