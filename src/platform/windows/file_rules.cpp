/*
 * Decides whether a path, a folder or a file is acceptable, from the text or attributes the caller
 * passes in; nothing here touches the disk. The refusal functions answer with a Win32 error code,
 * ERROR_SUCCESS meaning accepted, and the first failed test picks the code.
 */
#include "platform/windows/file_rules.hpp"

#include <array>

namespace halvi::platform::windows {

bool is_device_name(std::wstring_view name) {
  // An extension or trailing spaces do not hide a device: "NUL .txt" is reduced to "nul".
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  std::wstring lower(stem);
  for (auto& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  static constexpr std::array<std::wstring_view, 6> fixed = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
  for (auto device : fixed)
    if (lower == device) return true;
  // Exactly one character may follow the prefix, so "com10" is an ordinary name.
  if (lower.size() != 4 || !(lower.starts_with(L"com") || lower.starts_with(L"lpt"))) return false;
  const wchar_t digit = lower[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

DWORD file_path_refusal(const std::filesystem::path& path) {
  // MAX_PATH (260) counts the terminator, so at most 259 characters pass.
  if (path.native().size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  const std::wstring name = path.filename().native();
  if (name.empty() || name.back() == L'.' || name.back() == L' ' || is_device_name(name)) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

DWORD folder_refusal(DWORD attributes, bool owned_by_this_user) {
  // Tested first because a junction also carries the directory attribute.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_RESOLVE_FILENAME;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  if (!owned_by_this_user) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD file_refusal(DWORD file_type, DWORD attributes) {
  if (file_type != FILE_TYPE_DISK) return ERROR_INVALID_NAME;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_RESOLVE_FILENAME;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  return ERROR_SUCCESS;
}

}  // namespace halvi::platform::windows
