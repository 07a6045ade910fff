/*
 * Validates UTF-8 and trims white space by decoding one character at a time from either end of the
 * text. The platform's UTF-16 length call decides what is well formed, for validation and trimming
 * alike. Trimming only narrows the caller's view, so the result lives no longer than the caller's
 * buffer.
 */
#include "url/text.hpp"

#include <optional>

#include "platform/credential_store.hpp"

namespace halvi::signin {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes one UTF-8 character at the start of `s`; none when it is not well formed.
std::optional<Decoded> decode_first(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (len == 0 || len > s.size()) return std::nullopt;
  if (!platform::utf16_length(s.substr(0, len))) return std::nullopt;
  // The shift leaves the payload bits of the lead byte: for C2 A0 the mask is 0x1F, giving 2, and
  // the next byte makes it 0xA0.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return Decoded{cp, len};
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return platform::utf16_length(text).has_value(); }

std::string_view trim_unicode_space(std::string_view text) {
  while (auto d = decode_first(text)) {
    if (!is_white_space(d->code)) break;
    text.remove_prefix(d->length);
  }
  while (!text.empty()) {
    // Step back to the start of the last character (at most 4 bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto d = decode_first(text.substr(start));
    // The decoded character must reach the very end: in a space followed by a stray 0x80, the
    // space decodes with length 1 of 2, so trimming stops.
    if (!d || start + d->length != text.size() || !is_white_space(d->code)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

}  // namespace halvi::signin
