/*
 * Formats log lines and writes them through one process-wide spdlog logger whose destination can
 * change while it is in use. The routing functions alter the sink behind that logger, and the
 * sink's mutex orders these changes against lines being written. Until toFile supplies a file,
 * lines go to standard error in console form.
 */
#include "core/log/logger.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/time.h"

namespace ombrix::log {

namespace {

// Both separators count, so "src\core/a.cpp" gives "a.cpp"; a null path, as in a message without a
// source location, gives an empty name.
std::string_view baseName(const char* path) {
  std::string_view p = path == nullptr ? "" : path;
  auto slash = p.find_last_of("/\\");
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Routes each line to standard error, or to standard output and a file, in one form.
// base_sink holds its mutex around sink_it_, so a re-route is atomic between lines.
class RoutingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void route(std::shared_ptr<SyncWriter> file, LineForm form) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    form_ = form;
  }
  void setEcho(std::FILE* echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
  }

 protected:
  // Runs with the base class's mutex already held, so it must not call route or setEcho, which
  // lock the same mutex.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view payload(msg.payload.data(), msg.payload.size());
    std::string line = formatLine(form_, msg.time, msg.source.filename, msg.source.line, payload);
    if (!file_) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      return;
    }
    // Standard output first; a failure there must not keep the line from the file.
    if (echo_ != nullptr) {
      std::fwrite(line.data(), 1, line.size(), echo_);
      std::fflush(echo_);
    }
    Status error;
    (void)file_->Write(line, error);
  }
  // Nothing is held back between lines: the streams are flushed after each one and the file gets
  // each line at once.
  void flush_() override {}

 private:
  std::shared_ptr<SyncWriter> file_;
  LineForm form_ = LineForm::kConsole;
  // Used only while a file is set; null turns the copy off.
  std::FILE* echo_ = stdout;
};

struct ProcessLog {
  // Must stay ahead of `logger`, which is built from it, as members are initialised in declaration
  // order.
  std::shared_ptr<RoutingSink> sink = std::make_shared<RoutingSink>();
  spdlog::logger logger{"ombrix", sink};
  // spdlog's default level would drop debug and trace messages before they reach the sink.
  ProcessLog() { logger.set_level(spdlog::level::trace); }
};

// Built on first use, exactly once even when threads race, so code running during static
// initialisation can log too.
ProcessLog& processLog() {
  static ProcessLog instance;
  return instance;
}

}  // namespace

spdlog::logger& logger() { return processLog().logger; }

void toStandardError() { processLog().sink->route(nullptr, LineForm::kConsole); }

void toFile(std::shared_ptr<SyncWriter> file, LineForm form) {
  processLog().sink->route(std::move(file), form);
}

void setEchoStream(std::FILE* stream) { processLog().sink->setEcho(stream); }

std::string formatLine(LineForm form, std::chrono::system_clock::time_point when,
                       const char* sourceFile, int sourceLine, std::string_view message) {
  std::tm tm = platform::localTime(when);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (form == LineForm::kMicroseconds) {
    // The remainder keeps the part below one second; 42 microseconds are padded to ".000042" so
    // the column width stays fixed.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      when.time_since_epoch()) % std::chrono::seconds(1);
    line += fmt::format(".{:06}", micros.count());
  }
  if (form != LineForm::kConsole) {
    line += fmt::format(" {}:{}:", baseName(sourceFile), sourceLine);
  }
  line += ' ';
  line += message;
  // A message that already ends in a line break gets no second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

}  // namespace ombrix::log
