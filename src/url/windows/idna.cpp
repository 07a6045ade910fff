// Windows has no ICU here: its own IDN conversion (IdnToAscii, UTS #46 mapping since Windows 8)
// stands in. CheckBidi and CheckJoiners follow Windows' own rules, which may differ from ICU's
// on rare domains; the web view (WebView2) uses the same system IDN.
#include <windows.h>
#include <winnls.h>

#include <string>

#include "url/idna.hpp"

namespace halvi::url::detail {

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  if (domain.empty() || domain.size() > 0x10000) return std::nullopt;
  const int size = static_cast<int>(domain.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, domain.data(), size, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, domain.data(), size, wide.data(), wide_length);
  const int ascii_length = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), wide_length, nullptr, 0);
  if (ascii_length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(ascii_length), L'\0');
  if (IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), wide_length, ascii.data(), ascii_length) <= 0) return std::nullopt;
  std::string out;
  for (wchar_t c : ascii) {
    if (c >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace halvi::url::detail
