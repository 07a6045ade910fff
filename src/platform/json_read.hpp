// Reading JSON text that comes from outside (pages, servers, child programs, stored records)
// with a limit on how deeply arrays and objects nest.
//
// The parser itself is iterative, but copying, comparing and writing a value recurse once per
// level: a value nested 50,000 deep ends the process on its stack. The limit is checked while
// parsing, so that no deeper value is ever built, and every later step on a value read here is
// bounded by it.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::platform {

// Far deeper than any document the program reads, far shallower than what a stack holds.
inline constexpr std::size_t max_json_depth = 512;

enum class JsonRead { ok, invalid, too_deep };

namespace detail {

// nlohmann's own DOM builder, stopped at the first array or object past the limit.
template <class BasicJson>
class DepthLimitedSax {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  DepthLimitedSax(BasicJson& out, std::size_t max_depth) : m_dom(out, false), m_max_depth(max_depth) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool v) { return m_dom.boolean(v); }
  bool number_integer(number_integer_t v) { return m_dom.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return m_dom.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return m_dom.number_float(v, s); }
  bool string(string_t& v) { return m_dom.string(v); }
  bool binary(binary_t& v) { return m_dom.binary(v); }
  bool key(string_t& v) { return m_dom.key(v); }
  bool start_object(std::size_t n) { return open() && m_dom.start_object(n); }
  bool start_array(std::size_t n) { return open() && m_dom.start_array(n); }
  bool end_object() { return close() && m_dom.end_object(); }
  bool end_array() { return close() && m_dom.end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return m_dom.parse_error(at, token, e);
  }

  bool too_deep() const { return m_too_deep; }

 private:
  bool open() {
    if (m_depth == m_max_depth) {
      m_too_deep = true;
      return false;
    }
    ++m_depth;
    return true;
  }
  bool close() {
    --m_depth;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<BasicJson> m_dom;
  std::size_t m_max_depth;
  std::size_t m_depth = 0;
  bool m_too_deep = false;
};

}  // namespace detail

// Parses the text into out; nothing but white space may follow the value (as the library reads
// text: it skips a leading byte order mark and ends the input at a NUL byte). On too_deep, out holds what
// was read before the limit, with the value being read cut short: the members that came first
// (a message's head) can still be looked at. On invalid, out is unspecified.
template <class BasicJson>
JsonRead read_json(std::string_view text, BasicJson& out, std::size_t max_depth = max_json_depth) {
  out = BasicJson();
  detail::DepthLimitedSax<BasicJson> sax(out, max_depth);
  if (BasicJson::sax_parse(text, &sax, nlohmann::json::input_format_t::json, /*strict=*/true)) return JsonRead::ok;
  return sax.too_deep() ? JsonRead::too_deep : JsonRead::invalid;
}

// The value, or none when the text is not JSON or nests too deeply.
template <class BasicJson = nlohmann::json>
std::optional<BasicJson> parse_json(std::string_view text, std::size_t max_depth = max_json_depth) {
  BasicJson out;
  if (read_json(text, out, max_depth) != JsonRead::ok) return std::nullopt;
  return out;
}

}  // namespace halvi::platform
