/*
 * Carries a run from its first trace line to its exit status, for the window and for command-line
 * commands alike. Both entries hand a body to guarded, which calls runEntry and turns an escaped
 * exception into the status chosen by the caller. runEntry opens the trace first, then the process
 * log, and builds the App last, so each step can report its own failure in what was opened before
 * it.
 */
#include "core/app/process_entry.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/app/app.h"
#include "core/app/version.h"
#include "core/log/logger.h"
#include "core/log/trace.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "core/utils/time_format.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

const char* const kRule = "==============================================";

// Opens the process log in `logs`, else its fallback in the folder above `logs` (beside
// the program, or the user's state folder for an installed copy).
std::pair<std::string, std::unique_ptr<platform::WritableFile>> openProcessLog(
    const std::string& trace, const std::string& logsDir, const std::string& fallbackDir,
    const std::string& date) {
  std::string path = utils::joinPath(logsDir, "ombrix-recorder-" + date + ".log");
  log::debugWrite(trace, "准备创建日志文件: " + path);
  auto file = platform::WritableFile::openAppend(path, 0666);
  if (file) {
    log::debugWrite(trace, "日志文件创建成功");
    return {path, std::make_unique<platform::WritableFile>(std::move(file.value()))};
  }
  log::debugWrite(trace, "日志文件创建失败: " + file.error().message());
  // Reached when the logs folder could not be created or written, since runEntry ignores the
  // result of creating it. If this file fails too, the null pointer tells runEntry to go on
  // without a process log.
  path = utils::joinPath(fallbackDir, "ombrix-recorder-error-" + date + ".log");
  auto fallback = platform::WritableFile::openAppend(path, 0666);
  if (!fallback) return {path, nullptr};
  return {path, std::make_unique<platform::WritableFile>(std::move(fallback.value()))};
}

// Steps shared by the window and the commands: trace, process log, the App. `body`
// runs with the App and the trace file's path and gives the exit status.
int runEntry(const std::function<int(App&, const std::string&)>& body, std::string& trace) {
  std::string exePath = platform::executablePath().value_or("");
  std::string exeDir = utils::GetCurrentPath();
  std::string logsDir = utils::logsDirectory();
  (void)platform::createDirectories(logsDir, 0755);
  // Filled in through the reference as soon as the path is known. An exception before this point
  // leaves it empty, and guarded then skips the trace file.
  trace = utils::joinPath(logsDir, "debug-trace.txt");

  log::debugWrite(trace, "========== 程序启动 ==========");
  log::debugWrite(trace, "exe路径: " + exePath);
  log::debugWrite(trace, "exe目录: " + exeDir);

  std::string date = utils::formatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d");
  auto [logPath, logFile] = openProcessLog(trace, logsDir, platform::utf8String(platform::utf8Path(logsDir).parent_path()), date);
  if (logFile) {
    log::debugWrite(trace, "准备设置log输出...");
    // The writer takes over the open file here; logFile stays non-null but must not be written to
    // afterwards.
    log::toFile(std::make_shared<log::SyncWriter>(std::move(*logFile)), log::LineForm::kMicroseconds);
    log::debugWrite(trace, "log输出设置完成，准备写入启动日志...");
    OLOG("{}", kRule);
    OLOG("Ombrix启动 - 版本 {}", kAppVersion);
    OLOG("日志文件: {}", logPath);
    OLOG("exe路径: {}", exePath);
    OLOG("exe目录: {}", exeDir);
    OLOG("logs目录: {}", logsDir);
    OLOG("{}", kRule);
    log::debugWrite(trace, "启动日志写入完成");
  } else {
    log::debugWrite(trace, "❌ logFile is nil, 无法设置日志");
  }

  log::debugWrite(trace, "准备创建App实例...");
  // Local to this call, so the App is destroyed when body returns or throws, before guarded writes
  // its crash lines.
  App app(GetStorage());
  log::debugWrite(trace, "App实例创建完成");

  return body(app, trace);
}

int guarded(const std::function<int(App&, const std::string&)>& body, int statusOnFailure) {
  // Declared outside the try block so that the handlers can still read the path runEntry stored.
  std::string trace;
  try {
    return runEntry(body, trace);
  } catch (const std::exception& e) {
    if (!trace.empty()) log::debugWrite(trace, std::string("❌❌❌ 程序崩溃panic: ") + e.what());
    OLOG("❌❌❌ 程序崩溃: {}", e.what());
  } catch (...) {
    if (!trace.empty()) log::debugWrite(trace, "❌❌❌ 程序崩溃panic: unknown exception");
    OLOG("❌❌❌ 程序崩溃: {}", "unknown exception");
  }
  return statusOnFailure;
}

}  // namespace

int runProcessEntry(const ShellRunner& runShell) {
  return guarded(
      [&](App& app, const std::string& trace) {
        log::debugWrite(trace, "准备启动窗口...");
        Status shellError = runShell(app);
        log::debugWrite(trace, "窗口已关闭，窗口外壳已返回");
        if (shellError) {
          log::debugWrite(trace, "❌ " + shellError->message());
          std::fprintf(stderr, "Error: %s\n", shellError->message().c_str());
        }
        return 0;
      },
      0);
}

// The echo stream is switched before guarded runs, because runEntry logs its start-up lines before
// the command is called. An escaped exception gives status 1, so a calling script sees the
// failure, unlike the window entry with its 0.
int runCommandEntry(const std::function<int(App&)>& command) {
  // The command's answer owns standard output; log lines echo to standard error.
  log::setEchoStream(stderr);
  return guarded([&](App& app, const std::string&) { return command(app); }, 1);
}

}  // namespace ombrix
