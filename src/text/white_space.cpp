#include "text/white_space.hpp"

#include "text/utf8.hpp"

namespace halvi::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// The length of the white space that ends the text, or 0. White space is at most three bytes;
// a suffix that decodes whole as one valid scalar value starts at a boundary, because no valid
// sequence starts with a continuation byte.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    const Scalar s = decode_first(text.substr(text.size() - len));
    if (s.valid && s.length == len) return is_white_space(s.value) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Scalar s = decode_first(text);
    if (!s.valid || !is_white_space(s.value)) break;
    text.remove_prefix(s.length);
  }
  while (std::size_t len = trailing_white_space(text)) text.remove_suffix(len);
  return text;
}

bool is_only_white_space(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace halvi::text
