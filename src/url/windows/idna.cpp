// Windows has no ICU here: its own IDN conversion (IdnToAscii, UTS #46 mapping since Windows 8)
// stands in. CheckBidi and CheckJoiners follow Windows' own rules, which may differ from ICU's
// on rare domains. An "xn--" label must decode and read back as itself, as UTS #46 asks; the
// system passes such labels through unchecked.
#include <windows.h>
#include <winnls.h>

#include <string>

#include "url/idna.hpp"

namespace halvi::url::detail {
namespace {

std::optional<std::wstring> wide_of(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > 0x10000) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

using Convert = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

std::optional<std::wstring> convert(Convert function, const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  const int length = function(IDN_ALLOW_UNASSIGNED, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  if (function(IDN_ALLOW_UNASSIGNED, text.data(), size, out.data(), length) <= 0) return std::nullopt;
  return out;
}

// ASCII lower-cased; none when a code unit is not ASCII.
std::optional<std::string> lower_ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(c >= L'A' && c <= L'Z' ? c + 32 : c));
  }
  return out;
}

// An "xn--" label decodes to something that is not ASCII alone and encodes back to itself.
bool is_valid_ace_label(const std::string& label) {
  const std::wstring wide(label.begin(), label.end());
  auto decoded = convert(IdnToUnicode, wide);
  if (!decoded || lower_ascii(*decoded)) return false;
  auto again = convert(IdnToAscii, *decoded);
  return again && lower_ascii(*again) == label;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  auto wide = wide_of(domain);
  if (!wide) return std::nullopt;
  auto ascii = convert(IdnToAscii, *wide);
  if (!ascii) return std::nullopt;
  auto out = lower_ascii(*ascii);
  if (!out) return std::nullopt;
  for (std::size_t begin = 0; begin <= out->size();) {
    auto end = out->find('.', begin);
    if (end == std::string::npos) end = out->size();
    const std::string label = out->substr(begin, end - begin);
    if (label.starts_with("xn--") && !is_valid_ace_label(label)) return std::nullopt;
    begin = end + 1;
  }
  return out;
}

}  // namespace halvi::url::detail
