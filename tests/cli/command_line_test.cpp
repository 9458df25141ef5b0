// The real program's command line: --help, --version, wrong usage, and --data-dir.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontends/cli/command_line.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the program could not be spawned or gave no exit code, which matches
// none of the statuses expected below.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// text becomes '', which keeps an empty argument from vanishing.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The program from `cwd` with `args`; `env` sets (a value) or removes (nullopt) variables.
ProgramRun runProgram(const fs::path& cwd, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env = {}) {
  // A folder apart from `cwd`, since the tests check that the program leaves its working folder
  // empty. It lives until the return, after both files have been read.
  test::TempDir output;
  // With && a failed cd keeps the program from running in the wrong folder. exec lets env take the
  // shell's place, so the status waited for is that of the program.
  std::string line = "cd " + quoted(cwd.string()) + " && exec env";
  // env takes its removals before its assignments.
  for (const auto& [name, value] : env) {
    if (!value) line += " -u " + quoted(name);
  }
  // A second pass over the same map; the first one took only the entries without a value.
  for (const auto& [name, value] : env) {
    if (value) line += " " + quoted(name + "=" + *value);
  }
  line += " " + quoted(std::string(OMBRIX_BINARY_DIR) + "/ombrix-recorder");
  for (const auto& a : args) line += " " + quoted(a);
  line += " >" + quoted(output.file("out")) + " 2>" + quoted(output.file("err"));
  platform::SpawnOptions options;
  // The shell parses the line, so every part that comes from a caller must have gone through
  // quoted().
  options.argv = {"/bin/sh", "-c", line};
  auto child = platform::ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << child.error().message();
    return {};
  }
  ProgramRun r;
  r.status = child->wait().exitCode.value_or(-1);
  r.out = test::readText(output.path() / "out");
  r.err = test::readText(output.path() / "err");
  return r;
}

// Calls helpText() in this process; the next test compares the program's real output with the same
// text, so the two together cover what the user sees.
TEST(CommandLine, HelpListsEveryCommandAndOption) {
  std::string help = cli::helpText();
  for (const char* want : {"Usage: ombrix-recorder", "(none)", "open the window", "serve [--listen HOST:PORT]",
                           "resolve TEXT", "probe LINK", "--data-dir[=DIR]", "-h, --help", "-V, --version",
                           "serve_password", "Exit status", "--start"}) {
    EXPECT_NE(help.find(want), std::string::npos) << want;
  }
}

struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // "HELP" stands for the help text
  std::string err;  // the problem line before the help; empty: nothing on standard error
};

// Help and version go to standard output with status 0. Wrong usage leaves standard output empty
// and ends with status 2.
TEST(CommandLine, HelpVersionAndWrongUsage) {
  const std::string help = cli::helpText();
  const UsageCase cases[] = {
      {{"--help"}, 0, "HELP", ""},
      {{"-h"}, 0, "HELP", ""},
      {{"serve", "--help"}, 0, "HELP", ""},
      {{"--data-dir", "resolve", "-h"}, 0, "HELP", ""},
      {{"--version"}, 0, "ombrix-recorder 1.0.4\n", ""},
      {{"-V"}, 0, "ombrix-recorder 1.0.4\n", ""},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"-x", "serve"}, 2, "", "unknown option '-x'"},
      {{"record"}, 2, "", "unknown command 'record'"},
      {{"serve", "--bogus"}, 2, "", "未知参数: --bogus"},
      {{"serve", "--listen"}, 2, "", "未知参数: --listen"},
      {{"resolve"}, 2, "", "resolve takes one TEXT"},
      {{"probe", "https://live.douyin.com/1", "again"}, 2, "", "probe takes one LINK"},
      {{"--data-dir=", "serve"}, 2, "", "--data-dir= needs a folder"},
      {{"--start", "resolve", "x"}, 2, "", "--start is for the window and serve only"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Each case gets a new folder, so what one run leaves behind cannot fail the next.
    test::TempDir cwd;
    ProgramRun r = runProgram(cwd.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out == "HELP" ? help : c.out);
    // The whole stream is compared: 'record' must give "ombrix-recorder: unknown command
    // 'record'", a blank line and then the full help, with nothing before or after.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "ombrix-recorder: " + c.err + "\n\n" + help);
    // Nothing started: no data folder, no logs in the working folder.
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
}

TEST(CommandLine, DataDirIsCreatedAndWorkedIn) {
  test::TempDir root;
  // A plain file, so that a-file/below in the last case can never be created as a folder.
  test::writeText(root.path() / "a-file", "");
  const fs::path home = root.path() / "home";
  struct Case {
    std::string option;
    std::map<std::string, std::optional<std::string>> env;
    std::optional<fs::path> expected;  // nullopt: refused with exit status 1
  };
  // A folder given after the equals sign is used as it is, missing parents included. The bare
  // option takes XDG_DATA_HOME, else .local/share under HOME, and adds ombrix. With neither
  // variable set there is nowhere to go and the run is refused.
  const Case cases[] = {
      {"--data-dir=" + (root.path() / "given/nested").string(), {}, root.path() / "given/nested"},
      {"--data-dir", {{"HOME", home.string()}, {"XDG_DATA_HOME", (root.path() / "xdg").string()}},
       root.path() / "xdg/ombrix"},
      {"--data-dir", {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}}, home / ".local/share/ombrix"},
      // A relative XDG folder is invalid and ignored.
      {"--data-dir", {{"HOME", home.string()}, {"XDG_DATA_HOME", "relative"}}, home / ".local/share/ombrix"},
      {"--data-dir", {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}}, std::nullopt},
      {"--data-dir=" + (root.path() / "a-file/below").string(), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + (c.expected ? " -> " + c.expected->string() : " refused"));
    test::TempDir cwd;
    // An empty text: answered at once, without the network, that there is nothing
    // to add (exit status 1), after the data folder has been set up.
    test::writeText(cwd.path() / "config.ini", "douyin_cookie =\n");
    // The option stands before the command. Accepted and refused cases both end with status 1, so
    // the output and the created folder tell them apart.
    ProgramRun r = runProgram(cwd.path(), {c.option, "resolve", ""}, c.env);
    if (!c.expected) {
      EXPECT_EQ(r.status, 1) << r.err;
      // rfind with position 0 matches only at the start, so this checks for a prefix.
      EXPECT_EQ(r.err.rfind("ombrix-recorder: ", 0), 0u) << r.err;
      EXPECT_TRUE(r.out.empty());
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.out.find("没有找到可添加的链接"), std::string::npos) << r.out;
      EXPECT_TRUE(fs::is_directory(*c.expected / "data")) << r.err;
    }
    // Holds for both outcomes: the working folder the program was started from gets no data
    // folder, even when another one was refused.
    EXPECT_FALSE(fs::exists(cwd.path() / "data"));
  }
}

}  // namespace
}  // namespace ombrix
