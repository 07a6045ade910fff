// The child program of the Windows tests.
//   helper args ...        prints each argument as the C runtime split it, then as
//                          CommandLineToArgvW split it (UTF-8, each ended by a zero byte,
//                          the two lists separated by a line feed)
//   helper exit N          ends with exit code N (decimal or 0x hexadecimal, unsigned 32-bit)
//   helper flood N         writes N bytes to standard error and then N to standard output
//   helper sleep MS        ends after MS milliseconds
//   helper lock DIR FILE N takes the device lock in DIR N times, each time adding one to the
//                          number in FILE (a read-modify-write that only the lock protects)
//   helper /S              the installer: writes its command line into <its own path>.ran and
//                          ends with the code in HALVI_HELPER_EXIT (0 when unset)
//   helper --halvi-info    the remote-desktop engine: writes its command line as /S does, prints
//                          a log line and its report object line, and ends with code 4
//   helper --halvi-new-password   the same, printing one line that is no report
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>

#include "net/device_lock.hpp"

namespace {
std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void write_out(const std::string& s) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

int count_under_lock(const wchar_t* dir, const wchar_t* file, int times) {
  for (int i = 0; i < times; ++i) {
    auto lock = halvi::signin::DeviceLock::acquire(dir, std::chrono::seconds(60));
    if (!lock) return 3;
    long value = 0;
    std::ifstream(std::filesystem::path(file)) >> value;
    std::ofstream(std::filesystem::path(file), std::ios::trunc) << value + 1;
  }
  return 0;
}

void record_command_line() {
  wchar_t self[32768];
  const DWORD len = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring marker = std::wstring(self, len) + L".ran";
  HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    std::string line = utf8(GetCommandLineW());
    DWORD n = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    CloseHandle(f);
  }
}

int install() {
  record_command_line();
  wchar_t code[32] = {};
  if (GetEnvironmentVariableW(L"HALVI_HELPER_EXIT", code, 32) == 0) return 0;
  return static_cast<int>(std::wcstoul(code, nullptr, 0));
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"args") {
    std::string out;
    for (int i = 2; i < argc; ++i) out += utf8(argv[i]) + '\0';
    out += '\n';
    int n = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 2; split && i < n; ++i) out += utf8(split[i]) + '\0';
    LocalFree(split);
    write_out(out);
    return 0;
  }
  if (argc == 3 && std::wstring(argv[1]) == L"exit")
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
  if (argc == 3 && std::wstring(argv[1]) == L"flood") {
    const std::string block(std::wcstoul(argv[2], nullptr, 10), 'x');
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), block.data(), static_cast<DWORD>(block.size()), &n,
              nullptr);
    write_out(block);
    return 0;
  }
  if (argc == 3 && std::wstring(argv[1]) == L"sleep") {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc == 5 && std::wstring(argv[1]) == L"lock")
    return count_under_lock(argv[2], argv[3], static_cast<int>(std::wcstoul(argv[4], nullptr, 10)));
  if (argc >= 2 && std::wstring(argv[1]) == L"/S") return install();
  if (argc == 2 && std::wstring(argv[1]) == L"--halvi-info") {
    record_command_line();
    write_out("engine 2.1 starting\r\n{\"service\":true,\"id\":42,\"installed\":false}\r\n");
    return 4;
  }
  if (argc == 2 && std::wstring(argv[1]) == L"--halvi-new-password") {
    record_command_line();
    write_out("new password: ********\r\n");
    return 0;
  }
  return 100;
}
