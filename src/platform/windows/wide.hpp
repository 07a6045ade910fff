// UTF-8 at our interfaces, UTF-16 at the Win32 calls.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace halvi::platform::windows {

// None when the text is not valid UTF-8 (nothing is replaced silently on the way in).
std::optional<std::wstring> to_wide(std::string_view utf8);

// Each byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring to_wide_lossy(std::string_view utf8);

// Invalid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// None when the text holds a lone surrogate.
std::optional<std::string> to_utf8_strict(std::wstring_view wide);

}  // namespace halvi::platform::windows
