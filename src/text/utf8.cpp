#include "text/utf8.hpp"

namespace halvi::text {

namespace {

struct Shape {
  std::size_t length;  // 0: not a lead byte
  unsigned char low, high;  // the range of the second byte; later bytes are 0x80-0xBF
};

// The well-formed shapes, by lead byte (Unicode, table 3-7).
Shape shape_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

Scalar decode_first(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const Shape shape = shape_of(lead);
  if (shape.length == 0) return {replacement_character, 1, false};
  if (shape.length == 1) return {lead, 1, true};
  char32_t value = lead & (0x7F >> shape.length);
  for (std::size_t i = 1; i < shape.length; ++i) {
    if (i >= bytes.size()) return {replacement_character, i, false};
    const auto b = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? shape.low : 0x80, high = i == 1 ? shape.high : 0xBF;
    if (b < low || b > high) return {replacement_character, i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, shape.length, true};
}

bool is_valid_utf8(std::string_view bytes) { return utf16_length(bytes).has_value(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Scalar s = decode_first(bytes);
    if (s.valid)
      out.append(bytes.substr(0, s.length));
    else
      append_utf8(out, replacement_character);
    bytes.remove_prefix(s.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  while (!utf8.empty()) {
    const Scalar s = decode_first(utf8);
    if (!s.valid) return std::nullopt;
    units += s.value >= 0x10000 ? 2 : 1;
    utf8.remove_prefix(s.length);
  }
  return units;
}

std::size_t scalar_count(std::string_view bytes) {
  std::size_t n = 0;
  for (; !bytes.empty(); ++n) bytes.remove_prefix(decode_first(bytes).length);
  return n;
}

std::string_view first_scalars(std::string_view bytes, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < limit && at < bytes.size(); ++n) at += decode_first(bytes.substr(at)).length;
  return bytes.substr(0, at);
}

}  // namespace halvi::text
