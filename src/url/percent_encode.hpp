// The standard's percent-encode sets, and percent-decoding. Bytes are encoded one by one, which
// for UTF-8 text is the standard's "UTF-8 percent-encode". The sets are tables here, in the
// header, because the parser asks them at nearly every byte.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace halvi::url::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

namespace encode_tables {
using Table = std::array<bool, 256>;

constexpr Table c0_control_set() {
  Table t{};
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;
  return t;
}

constexpr Table with(Table t, std::string_view more) {
  for (char c : more) t[static_cast<unsigned char>(c)] = true;
  return t;
}

inline constexpr Table c0 = c0_control_set();
inline constexpr Table fragment = with(c0, " \"<>`");
inline constexpr Table query = with(c0, " \"#<>");
inline constexpr Table special_query = with(query, "'");
inline constexpr Table path = with(query, "?^`{}");
inline constexpr Table userinfo = with(path, "/:;=@[\\]^|");
}  // namespace encode_tables

constexpr const encode_tables::Table& table_of(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return encode_tables::c0;
    case EncodeSet::fragment: return encode_tables::fragment;
    case EncodeSet::query: return encode_tables::query;
    case EncodeSet::special_query: return encode_tables::special_query;
    case EncodeSet::path: return encode_tables::path;
    case EncodeSet::userinfo: return encode_tables::userinfo;
  }
  return encode_tables::c0;
}

inline bool in_encode_set(unsigned char byte, EncodeSet set) { return table_of(set)[byte]; }

// Appends `byte`, as "%XX" (upper-case) when it is in `set`.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// "%XX" with two hexadecimal digits becomes the byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace halvi::url::detail
