#include "orvim/chunk_base64.hpp"

#include <array>
#include <cstdint>

namespace halvi::orvim {

namespace {

constexpr std::uint8_t skip = 64, stop = 65, bad = 66;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(bad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = skip;
  t['='] = stop;
  return t;
}

constexpr auto table = make_table();

}  // namespace

std::expected<std::string, std::string> decode_chunk_base64(std::string_view text) {
  std::string out;
  out.resize(text.size() / 4 * 3 + 3);
  char* dst = out.data();
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = src + text.size();
  // Fast path: whole groups of four alphabet characters.
  while (end - src >= 4) {
    std::uint32_t a = table[src[0]], b = table[src[1]], c = table[src[2]], d = table[src[3]];
    if ((a | b | c | d) >= 64) break;
    std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = static_cast<char>(v >> 16);
    dst[1] = static_cast<char>(v >> 8);
    dst[2] = static_cast<char>(v);
    dst += 3;
    src += 4;
  }
  // General path for what is left: a bit accumulator, one character at a time.
  std::uint32_t bits = 0;
  int pending = 0;
  for (; src != end; ++src) {
    std::uint8_t v = table[*src];
    if (v < 64) {
      bits = (bits << 6) | v;
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        *dst++ = static_cast<char>(bits >> pending);
        bits &= (1u << pending) - 1;
      }
    } else if (v == skip) {
      continue;
    } else if (v == stop) {
      break;
    } else {
      return std::unexpected("bad base64");
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

}  // namespace halvi::orvim
