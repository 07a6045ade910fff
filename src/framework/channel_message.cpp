#include "framework/channel_message.hpp"

#include <array>
#include <cmath>
#include <random>

#include "embedded/global_script_js.hpp"
#include "platform/json_read.hpp"
#include "platform/system.hpp"
#include "text/strings.hpp"
#include "text/utf8.hpp"

namespace halvi::framework {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool key_matches(const Json& message, std::string_view key) {
  if (!message.is_object()) return false;
  auto k = message.find("key");
  return k != message.end() && k->is_string() && same_key(k->get_ref<const std::string&>(), key);
}

// The message, or on too_deep its head (the members before the deep one): enough to tell
// whether our script sent it and which call to answer.
platform::JsonRead read_message(std::string_view text, Json& message) {
  if (text.size() > max_channel_message_bytes) return platform::JsonRead::invalid;
  return platform::read_json(text, message, max_channel_depth);
}

}  // namespace

bool carries_channel_key(std::string_view text, std::string_view key) {
  Json message;
  return read_message(text, message) != platform::JsonRead::invalid && key_matches(message, key);
}

std::string make_channel_key() {
  std::array<unsigned char, 32> bytes{};
  if (!platform::fill_random(bytes)) {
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
  Json message;
  const auto read = read_message(text, message);
  if (read == platform::JsonRead::invalid || !key_matches(message, key)) return std::unexpected(ChannelFault{true, {}});

  const ChannelFault invalid{false, "invalid channel message"};
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string())
    return std::unexpected(invalid);
  if (read == platform::JsonRead::too_deep) return std::unexpected(ChannelFault{false, std::string(too_deep_text)});

  ChannelMessage out;
  out.id = id->get<std::uint64_t>();
  out.command = cmd->get<std::string>();
  if (auto url = message.find("url"); url != message.end() && url->is_string()) out.document_url = url->get<std::string>();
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
  while (!utf8.empty()) {
    const text::Scalar scalar = text::decode_first(utf8);
    if (!scalar.valid || scalar.value > 0xFF) return std::nullopt;
    bytes += static_cast<char>(scalar.value);
    utf8.remove_prefix(scalar.length);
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
  text::replace_all(script, "@CHANNEL_KEY@", key);
  text::replace_all(script, "@HANDLER_NAME@", channel_handler_name);
  return script;
}

}  // namespace halvi::framework
