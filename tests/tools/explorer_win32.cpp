// Stands in for Windows' explorer in the tests: appends the folder it was asked to open,
// in UTF-8, to the file OMBRIX_TEST_OPENED_FILE names. Without that variable it does nothing.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  wchar_t target[32768];
  if (GetEnvironmentVariableW(L"OMBRIX_TEST_OPENED_FILE", target, 32768) == 0) return 0;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 1;
  int size = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
  std::string line(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, line.data(), size, nullptr, nullptr);
  line += '\n';
  LocalFree(argv);
  HANDLE file = CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
