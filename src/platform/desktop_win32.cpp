#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/command_line_win32.h"
#include "platform/desktop.h"
#include "platform/handle_win32.h"
#include "platform/wide_text_win32.h"
#include "platform/windows_error_win32.h"

namespace ombrix::platform {

namespace {

// The shell may hand a request to extensions that need COM on the calling thread. Any
// thread may call here, so COM is set up for the call and undone after, unless the
// thread had it already (in whatever mode).
class ComForThisCall {
 public:
  ComForThisCall() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComForThisCall() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComForThisCall(const ComForThisCall&) = delete;
  ComForThisCall& operator=(const ComForThisCall&) = delete;

 private:
  HRESULT result_;
};

// ShellExecuteW reports success as a value above 32; below, the thread's last error
// says why.
Status shellOpen(const std::string& what, const std::wstring& target) {
  ComForThisCall com;
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return std::nullopt;
  DWORD err = ::GetLastError();
  if (err == ERROR_SUCCESS) err = static_cast<DWORD>(result);
  return Error("open " + what + ": " + windowsErrorText(err));
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Status launchDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("launch: no program given");
  bool refused = false;
  std::optional<std::string> program = programFile(argv[0], refused);
  if (refused) {
    return Error("exec: \"" + argv[0] + "\": batch files are not started (cmd.exe would run their arguments)");
  }
  if (!program) return Error("exec: \"" + argv[0] + "\": executable file not found in %PATH%");
  std::wstring commandLine;
  if (!buildCommandLine(argv, commandLine)) {
    return Error("exec: \"" + argv[0] + "\": a program name holds no quotes");
  }

  // Nothing of ours is inherited, and it gets a console of its own (hidden), so closing
  // ours or pressing Ctrl+C in it does not reach it. It is never put in the job of our
  // children; when this program itself runs inside a job that kills on close (a
  // terminal's, a service manager's), it leaves that job where the job allows it, and
  // stays in it where not.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const std::wstring file = widen(*program);
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;
  bool started = ::CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                  flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &info);
  if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
    started = ::CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                               nullptr, &startup, &info);
  }
  if (!started) return Error("exec " + *program + ": " + windowsErrorText(::GetLastError()));
  OwnedHandle process(info.hProcess);
  OwnedHandle thread(info.hThread);
  return std::nullopt;
}

Status openFolderInFileManager(const std::string& folder) {
  // The shell's "open" runs a program when handed one: only a folder goes through.
  std::wstring path = widen(folder);
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Error("open " + folder + ": " + windowsErrorText(::GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Error("open " + folder + ": not a folder");
  return shellOpen(folder, path);
}

Status openUrlInBrowser(const std::string& url) {
  // The shell opens anything it is given (a program, a document); only web addresses go
  // to the browser.
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) {
    return Error("open " + url + ": not a web address");
  }
  return shellOpen(url, widen(url));
}

}  // namespace ombrix::platform
