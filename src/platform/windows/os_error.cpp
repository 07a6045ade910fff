#include <string>

#include "platform/process.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace halvi::platform {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring message = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  // The system's messages end with a line break.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' '))
    message.pop_back();
  std::string text = message.empty() ? "Unknown error" : windows::to_utf8(message);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace halvi::platform
