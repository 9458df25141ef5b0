#pragma once

#include <string>
#include <vector>

#include "platform/pipe.h"
#include "platform/process.h"

// Runs of the platform tests' own child program (tests/tools/test_child.cpp), which
// behaves the same on every system.
namespace ombrix::test {

// The path to start the test child by, and the program file itself (Windows names it
// with ".exe", which the path to start it by leaves out).
[[nodiscard]] std::string testChildPath();
[[nodiscard]] std::string testChildFile();

// Options that start the test child with `steps` as its arguments.
[[nodiscard]] platform::SpawnOptions testChild(std::vector<std::string> steps);

// Starts the program; a failure to start fails the test (and throws, as no handle is left).
[[nodiscard]] platform::ChildProcess spawnOk(const platform::SpawnOptions& options);

// Everything until the writer closes its end.
[[nodiscard]] std::string readAll(const platform::PipeEnd& end);

// The lines until the writer closes its end, or one line, without their ends. A C runtime
// on Windows ends the lines of a standard stream in CR LF: the CR is dropped too.
[[nodiscard]] std::vector<std::string> readLines(const platform::PipeEnd& end);
[[nodiscard]] std::string readLine(const platform::PipeEnd& end);

}  // namespace ombrix::test
