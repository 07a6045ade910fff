#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/idna.hpp"
#include "url/percent_encode.hpp"

namespace halvi::url::detail {
namespace {

using Failure = std::unexpected<std::string>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// An IPv4 part: decimal, "0x" hexadecimal or "0" octal. Large values saturate above 2^32,
// which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  // The last of the parts split on ".", not counting one empty part at the end.
  if (s.ends_with('.')) s.remove_suffix(1);
  if (s.empty()) return false;
  const std::string_view last = s.substr(s.rfind('.') + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view s) {
  auto parts = split_on_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Failure("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Failure("IPv4 address with a part that is no number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return Failure("IPv4 address part out of range");
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Failure("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::expected<Ipv6, std::string> parse_ipv6(std::string_view s) {
  const auto fail = [] { return Failure("invalid IPv6 address"); };
  Ipv6 address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  const auto eof = [&] { return p >= s.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof()) {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> part;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return fail();
        }
        if (eof() || !is_digit(at(p))) return fail();
        while (!eof() && is_digit(at(p))) {
          const unsigned digit = at(p) - '0';
          if (!part) part = digit;
          else if (*part == 0) return fail();
          else part = *part * 10 + digit;
          if (*part > 255) return fail();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return fail();
    } else if (!eof()) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (address[i] >> shift) & 0xF;
      if (d || started || shift == 0) {
        out += digits[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::expected<std::string, std::string> parse_opaque_host(std::string_view s) {
  for (unsigned char c : s)
    if (is_forbidden_host(c)) return Failure("forbidden character in host");
  std::string out;
  append_encoded(out, s, EncodeSet::c0_control);
  return out;
}

// ASCII with no label beginning "xn--": then domain to ASCII is lower-casing alone.
bool is_plain_ascii_domain(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    const bool label_start = i == 0 || s[i - 1] == '.';
    if (label_start && s.size() - i >= 4 && lower(s[i]) == 'x' && lower(s[i + 1]) == 'n' && s[i + 2] == '-' &&
        s[i + 3] == '-')
      return false;
  }
  return true;
}

std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  std::string ascii;
  if (is_plain_ascii_domain(domain)) {
    ascii = domain;
    for (char& c : ascii) c = lower(c);
  } else {
    auto mapped = idna_to_ascii(domain);
    if (!mapped) return Failure("host refused by IDNA");
    ascii = std::move(*mapped);
  }
  if (ascii.empty()) return Failure("empty host");
  for (unsigned char c : ascii)
    if (is_forbidden_domain(c)) return Failure("forbidden character in host");
  return ascii;
}

}  // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return Failure("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Failure(address.error());
    return serialize_ipv6(*address);
  }
  if (opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (!ends_in_a_number(*ascii)) return ascii;
  auto ipv4 = parse_ipv4(*ascii);
  if (!ipv4) return Failure(ipv4.error());
  return serialize_ipv4(*ipv4);
}

}  // namespace halvi::url::detail
