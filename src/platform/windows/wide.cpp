#include "platform/windows/wide.hpp"

#include <climits>

#include "platform/windows/win32.hpp"

namespace halvi::platform::windows {

namespace {
std::optional<std::wstring> widen(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int n = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}
}  // namespace

std::optional<std::wstring> to_wide(std::string_view utf8) { return widen(utf8, MB_ERR_INVALID_CHARS); }

// Without MB_ERR_INVALID_CHARS each invalid sequence is written as U+FFFD.
std::wstring to_wide_lossy(std::string_view utf8) { return widen(utf8, 0).value_or(std::wstring()); }

namespace {
std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int n = ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}
}  // namespace

std::string to_utf8(std::wstring_view wide) {
  // Without WC_ERR_INVALID_CHARS a lone surrogate is written as U+FFFD.
  return convert(wide, 0).value_or(std::string());
}

std::optional<std::string> to_utf8_strict(std::wstring_view wide) {
  return convert(wide, WC_ERR_INVALID_CHARS);
}

}  // namespace halvi::platform::windows
