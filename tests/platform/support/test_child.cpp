/*
 * Builds the options to start the test child, starts it, and reads its output from a pipe end.
 * readLines splits what readAll collects, so both wait for the writer to close, while readLine
 * takes just one line and can follow a child that is still running.
 */
#include "platform/support/test_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <utility>

namespace ombrix::test {

namespace {

void dropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

std::string testChildPath() { return OMBRIX_TEST_CHILD; }

std::string testChildFile() {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing. The return below joins two string
  // literals, so the macro must be one.
  if (std::filesystem::is_regular_file(OMBRIX_TEST_CHILD, ec)) return OMBRIX_TEST_CHILD;
  return OMBRIX_TEST_CHILD ".exe";
}

platform::SpawnOptions testChild(std::vector<std::string> steps) {
  platform::SpawnOptions options;
  options.argv = {testChildPath()};
  options.argv.insert(options.argv.end(), steps.begin(), steps.end());
  return options;
}

platform::ChildProcess spawnOk(const platform::SpawnOptions& options) {
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) ADD_FAILURE() << child.error().message();
  return std::move(child).value();
}

std::string readAll(const platform::PipeEnd& end) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = end.readSome(buf, sizeof buf);
    if (!n.ok() || n.value() == 0) return out;
    out.append(buf, n.value());
  }
}

std::vector<std::string> readLines(const platform::PipeEnd& end) {
  std::istringstream text(readAll(end));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    dropCarriageReturn(line);
    lines.push_back(line);
  }
  return lines;
}

std::string readLine(const platform::PipeEnd& end) {
  std::string line;
  char c;
  // One byte at a time, so nothing past the newline is taken from the pipe and a later read starts
  // at the next line.
  for (auto n = end.readSome(&c, 1); n.ok() && n.value() == 1 && c != '\n'; n = end.readSome(&c, 1)) line += c;
  dropCarriageReturn(line);
  return line;
}

}  // namespace ombrix::test
