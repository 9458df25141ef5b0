// What starting a child means on Windows alone: which files run, priority classes, the
// handles a child inherits, and how a child is asked to stop.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "platform/process.h"
#include "platform/support/process_state.h"
#include "platform/support/test_child.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;
using test::spawnOk;
using test::testChild;

TEST(WindowsChildProcess, RefusesBatchFilesAndSaysWhyAProgramCannotRun) {
  test::TempDir dir;
  auto file = [&](const std::string& name, const std::string& text) {
    test::writeText(utf8Path(dir.file(name)), text);
    return dir.file(name);
  };
  // cmd.exe would run a batch file, and read its arguments as commands.
  const std::pair<std::string, std::string> cases[] = {
      {file("run.bat", "@echo off\r\n"), "batch files are not started"},
      {file("RUN.CMD", "@echo off\r\n"), "batch files are not started"},
      {file("text.exe", "not a program\r\n"), "(error 193)"},  // ERROR_BAD_EXE_FORMAT
      {dir.file("missing.exe"), "(error 2)"},                  // ERROR_FILE_NOT_FOUND
      // The program's name is read up to the next quote, without escapes.
      {dir.file("say \"hi\".exe"), "a program name holds no quotes"},
  };
  for (const auto& [program, said] : cases) {
    SpawnOptions options;
    options.argv = {program, "&", "echo", "ran"};
    auto child = ChildProcess::spawn(options);
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_NE(child.error().message().find(said), std::string::npos) << child.error().message();
  }
}

struct PriorityCase {
  int niceness;
  DWORD priorityClass;  // 0: the parent's own
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << "niceness " << c.niceness; }

class WindowsPriority : public testing::TestWithParam<PriorityCase> {};

DWORD priorityClassOf(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return 0;
  DWORD priority = ::GetPriorityClass(process);
  ::CloseHandle(process);
  return priority;
}

TEST_P(WindowsPriority, NicenessBecomesAPriorityClass) {
  auto options = testChild({"sleep", "1000"});
  options.niceness = GetParam().niceness;
  ChildProcess child = spawnOk(options);
  const DWORD expected =
      GetParam().priorityClass != 0 ? GetParam().priorityClass : ::GetPriorityClass(::GetCurrentProcess());
  EXPECT_EQ(priorityClassOf(child.pid()), expected);
}

INSTANTIATE_TEST_SUITE_P(Niceness, WindowsPriority,
                         testing::Values(PriorityCase{0, 0}, PriorityCase{1, BELOW_NORMAL_PRIORITY_CLASS},
                                         PriorityCase{14, BELOW_NORMAL_PRIORITY_CLASS},
                                         PriorityCase{15, IDLE_PRIORITY_CLASS},
                                         PriorityCase{19, IDLE_PRIORITY_CLASS}),
                         [](const testing::TestParamInfo<PriorityCase>& info) {
                           return "Niceness" + std::to_string(info.param.niceness);
                         });

TEST(WindowsChildProcess, AHandleMadeInheritableElsewhereDoesNotReachTheChild) {
  // Another part of the program (a library) made an inheritable pipe: the child must not
  // hold its write end, or the reader here would never see the end of the pipe.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  PipeEnd reader(HandleToLong(readEnd));
  ChildProcess child = spawnOk(testChild({"sleep", "1000"}));
  ::CloseHandle(writeEnd);

  ASSERT_EQ(waitReadable(reader, nullptr, 30s), Readiness::kReadable) << "the child holds the write end";
  char c;
  EXPECT_EQ(reader.readSome(&c, 1).value(), 0u);
}

TEST(WindowsChildProcess, RequestStopHasNothingToAskThroughWithoutTheInputPipe) {
  // No signal reaches a windowless child: without the pipe (or once its owner took it)
  // the child keeps running, and the owner's kill ends it after its grace period.
  for (bool takeThePipe : {false, true}) {
    auto options = testChild({"wait-for-q"});
    options.stdinPipe = takeThePipe;
    options.stdoutTo = Output::kPipe;
    ChildProcess child = spawnOk(options);
    PipeEnd out = child.takeStdout();
    ASSERT_EQ(test::readLine(out), "ready");
    PipeEnd in = child.takeStdin();
    child.requestStop();
    EXPECT_FALSE(child.waitFor(300ms).has_value()) << "pipe taken: " << takeThePipe;
    if (takeThePipe) {
      // The owner asks through the pipe it took.
      ASSERT_FALSE(in.writeAll("q").has_value());
      EXPECT_EQ(child.wait().exitCode, 0);
    } else {
      EXPECT_TRUE(test::endedByKill(child.killAndWait()));
    }
  }
}

}  // namespace
}  // namespace ombrix::platform
