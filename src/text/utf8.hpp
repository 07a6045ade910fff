// UTF-8 for the whole program. One strict decoder: only the well-formed byte sequences of the
// Unicode standard are scalar values (no overlong forms, no surrogates, nothing past U+10FFFF),
// and an ill-formed sequence is repaired as one U+FFFD for each maximal subpart, as browsers
// and the WHATWG Encoding standard do.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::text {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Scalar {
  char32_t value;      // U+FFFD when not valid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The scalar value at the start of `bytes` (not empty). An ill-formed start gives U+FFFD and
// the length of its maximal subpart: the longest prefix that a well-formed sequence could
// begin with, or one byte.
Scalar decode_first(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the scalar value's UTF-8 bytes (the caller gives a scalar value).
void append_utf8(std::string& out, char32_t value);

// The number of UTF-16 code units of valid UTF-8 text; none when it is not valid.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// Scalar values, counted as the repaired text has them (an ill-formed subpart is one).
std::size_t scalar_count(std::string_view bytes);

// The first `limit` scalar values, counted as scalar_count does.
std::string_view first_scalars(std::string_view bytes, std::size_t limit);

}  // namespace halvi::text
