#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "core/log/sync_writer.h"

namespace ombrix::log {

// How a line starts. kConsole is the form used before any log file is set up.
enum class LineForm {
  kConsole,       // "YYYY/MM/DD hh:mm:ss message" on standard error
  kMicroseconds,  // "YYYY/MM/DD hh:mm:ss.uuuuuu file.cpp:12: message"
  kSeconds,       // "YYYY/MM/DD hh:mm:ss file.cpp:12: message"
};

// The process-wide logger, usable from every thread. Lines are formatted and written
// under one lock, so they never interleave, and a change of destination takes effect
// between two lines.
spdlog::logger& logger();

// Logs to standard error in the console form (the state at process start).
void toStandardError();

// Logs to standard output and `file` in `form`.
void toFile(std::shared_ptr<SyncWriter> file, LineForm form);

// Where lines are echoed besides the log file: standard output by default, standard
// error for commands whose output is their answer, nullptr for none (tests).
void setEchoStream(std::FILE* stream);
inline void setEchoToStdout(bool echo) { setEchoStream(echo ? stdout : nullptr); }

// Formats one line (exposed for tests): prefix, message, exactly one line feed.
std::string formatLine(LineForm form, std::chrono::system_clock::time_point when,
                       const char* sourceFile, int sourceLine, std::string_view message);

}  // namespace ombrix::log

// Logs one message with fmt-style formatting and the caller's source position.
#define OLOG(...) \
  SPDLOG_LOGGER_CALL(&::ombrix::log::logger(), ::spdlog::level::info, __VA_ARGS__)
