#include "framework/channel_message.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <random>

#include "embedded/global_script_js.hpp"

namespace halvi::framework {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool key_matches(const Json& message, std::string_view key) {
  if (!message.is_object()) return false;
  auto k = message.find("key");
  return k != message.end() && k->is_string() && same_key(k->get_ref<const std::string&>(), key);
}

}  // namespace

bool carries_channel_key(std::string_view text, std::string_view key) {
  return text.size() <= max_channel_message_bytes && key_matches(Json::parse(text, nullptr, false), key);
}

std::string make_channel_key() {
  std::array<unsigned char, 32> bytes{};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  if (!urandom.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (auto b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::expected<ChannelMessage, ChannelFault> parse_channel_message(std::string_view text, std::string_view key,
                                                                  std::optional<ChannelBody> body) {
  if (text.size() > max_channel_message_bytes) return std::unexpected(ChannelFault{true, {}});
  Json message = Json::parse(text, nullptr, false);
  if (!key_matches(message, key)) return std::unexpected(ChannelFault{true, {}});

  const ChannelFault invalid{false, "invalid channel message"};
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string())
    return std::unexpected(invalid);

  ChannelMessage out;
  out.id = id->get<std::uint64_t>();
  out.command = cmd->get<std::string>();
  auto raw = message.find("raw");
  const bool is_raw = raw != message.end() && raw->is_boolean() && raw->get<bool>();
  if (is_raw) {
    auto* bytes = body ? std::get_if<RawBytes>(&*body) : nullptr;
    if (!bytes) return std::unexpected(invalid);
    out.payload = std::move(*bytes);
    return out;
  }
  if (body) {
    auto* arguments = std::get_if<Json>(&*body);
    if (!arguments || !arguments->is_object()) return std::unexpected(invalid);
    out.payload = std::move(*arguments);
    return out;
  }
  auto payload = message.find("payload");
  if (payload == message.end() || payload->is_null())
    out.payload = Json::object();
  else
    out.payload = std::move(*payload);
  return out;
}

Json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  // Beyond these a JSON parse of the page's text no longer fits the integer types either.
  constexpr double two_64 = 18446744073709551616.0, two_63 = 9223372036854775808.0;
  if (std::trunc(value) == value) {
    if (value >= 0 && value < two_64) return static_cast<std::uint64_t>(value);  // -0 too, as "0"
    if (value < 0 && value > -two_63) return static_cast<std::int64_t>(value);
  }
  return value;
}

std::optional<std::string> bytes_from_code_points(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

std::string encode_reply(bool ok, const Json& value_or_error) {
  // Replacement on invalid UTF-8 so that a reply always encodes instead of throwing.
  // Written around the value's own text, so that a large answer is not copied into an array.
  std::string text = ok ? "[true," : "[false,";
  text += value_or_error.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += ']';
  return text;
}

std::string global_script(std::string_view key) {
  std::string script(embedded::global_script_js);
  replace_all(script, "@CHANNEL_KEY@", key);
  replace_all(script, "@HANDLER_NAME@", channel_handler_name);
  return script;
}

}  // namespace halvi::framework
