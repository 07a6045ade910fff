#include "net/shared_record.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "net/json_input.hpp"
#include "net/signin_dir.hpp"
#include "platform/json_read.hpp"

namespace halvi::signin {
namespace {

bool user_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool refresh_token_ok(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && token_charset_ok(token);
}

std::string json_string(const std::string& text) {
  // Replacing bad bytes keeps to_json total; records made by `make` are plain ASCII.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// SAX handler that fills a record from the top-level object or array and fails on everything
// the reader does not accept. Values nested inside skipped members are ignored.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum Field { v = 0, user_id, refresh_token, updated_at, none, excess };

  bool complete() const {
    const bool required = m_seen[v] && m_seen[user_id] && m_seen[refresh_token];
    if (m_array) return required && (m_count == 3 || m_count == 4);
    return m_object && required;
  }
  const SharedRecord& record() const { return m_record; }

  // null, booleans and numbers with a fraction or exponent fit no field.
  bool null() override { return only_skipped(); }
  bool boolean(bool) override { return only_skipped(); }
  bool number_float(number_float_t, const string_t&) override { return only_skipped(); }
  bool binary(binary_t&) override { return only_skipped(); }

  bool number_integer(number_integer_t n) override {
    if (!at_value()) return skip_value();
    const Field f = take_field();
    if (f == v) return n >= 0 && n <= 255 && (m_record.v = static_cast<std::uint8_t>(n), true);
    if (f == updated_at) return (m_record.updated_at = n, true);
    return f == none;
  }
  bool number_unsigned(number_unsigned_t n) override {
    if (!at_value()) return skip_value();
    const Field f = take_field();
    if (f == v) return n <= 255 && (m_record.v = static_cast<std::uint8_t>(n), true);
    if (f == updated_at) {
      if (n > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return false;
      m_record.updated_at = static_cast<std::int64_t>(n);
      return true;
    }
    return f == none;
  }
  bool string(string_t& s) override {
    if (!at_value()) return skip_value();
    const Field f = take_field();
    if (f == user_id) return (m_record.user_id = s, true);
    if (f == refresh_token) return (m_record.refresh_token = s, true);
    return f == none;
  }

  bool start_object(std::size_t) override { return open(m_object); }
  bool start_array(std::size_t) override { return open(m_array); }
  bool end_object() override { return --m_depth, true; }
  bool end_array() override { return --m_depth, true; }

  bool key(string_t& k) override {
    if (m_depth != 1) return true;  // inside a skipped member
    static constexpr std::array<const char*, 4> names = {"v", "user_id", "refresh_token", "updated_at"};
    m_pending = none;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (k == names[i]) {
        if (m_seen[i]) return false;  // the same name twice
        m_pending = static_cast<Field>(i);
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value directly inside the top-level container (not nested in a skipped member).
  bool at_value() const { return m_depth == 1; }
  bool skip_value() const { return true; }

  // The field the value at hand fills: the pending key in an object, the position in an
  // array (`excess` past the fourth element, which every value rejects).
  Field take_field() {
    Field f = none;
    if (m_array) {
      f = m_count < 4 ? static_cast<Field>(m_count) : excess;
      ++m_count;
    } else {
      f = m_pending;
      m_pending = none;
    }
    if (f < none) m_seen[f] = true;
    return f;
  }
  bool only_skipped() { return !at_value() || take_field() == none; }

  // top is set when the container is the record itself. No record nests: one that does past
  // the common limit is refused while it is read, like every JSON text from outside.
  bool open(bool& top) {
    if (m_depth == static_cast<int>(platform::max_json_depth)) return false;
    if (m_depth == 0) {
      top = true;
    } else if (at_value() && take_field() != none) {
      return false;  // a known member must not be a container
    }
    ++m_depth;
    return true;
  }

  SharedRecord m_record{0, {}, {}, 0};
  bool m_object = false;
  bool m_array = false;
  int m_depth = 0;
  std::size_t m_count = 0;
  Field m_pending = none;
  std::array<bool, 4> m_seen{};
};

}  // namespace

bool token_charset_ok(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
  });
}

std::optional<SharedRecord> SharedRecord::make(std::string_view user_id, std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_unix_ms()};
}

std::string SharedRecord::to_json() const {
  return "{\"v\":" + std::to_string(v) + ",\"user_id\":" + json_string(user_id) +
         ",\"refresh_token\":" + json_string(refresh_token) + ",\"updated_at\":" + std::to_string(updated_at) + "}";
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  if (!json_library_reads_whole(text)) return std::nullopt;
  RecordReader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!parsed || !reader.complete()) return std::nullopt;
  const SharedRecord& r = reader.record();
  if (r.v != 1 || !user_id_ok(r.user_id) || !refresh_token_ok(r.refresh_token)) return std::nullopt;
  return r;
}

}  // namespace halvi::signin
