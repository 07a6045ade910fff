// The command channel's wire format, kept apart from the web view so it can be tested alone.
//
// Page to native: the JSON text {"key": K, "id": N, "cmd": NAME, "payload": ...}; a raw byte
// call sends the header {"key": K, "id": N, "cmd": NAME, "raw": true} beside the bytes, which
// travel as a string of code points 0 to 255 (UTF-8 on this side).
// Native to page: the JSON text [true, value] or [false, "error text"], which the page parses
// as data (never evaluated).
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/invocation.hpp"

namespace halvi::framework {

// Larger messages are refused before they are parsed.
inline constexpr std::size_t max_channel_message_bytes = 256u * 1024u * 1024u;

struct ChannelMessage {
  std::uint64_t id = 0;
  std::string command;
  std::variant<Json, RawBytes> payload;
};

// dropped: not from our top-frame script (no key, wrong key, not a JSON object): no answer.
// refused: carries the key but cannot be served; the text answers the call.
struct ChannelFault {
  bool dropped = true;
  std::string text;
};

// A random key for this process: 32 bytes from the system's random source, as hex.
std::string make_channel_key();

// Parses one message. raw_bytes holds the byte body of a raw call, when the page sent one.
std::expected<ChannelMessage, ChannelFault> parse_channel_message(std::string_view text, std::string_view key,
                                                                  std::optional<std::string> raw_bytes);

// The bytes of a string of code points 0 to 255 given as UTF-8; none when it holds another
// code point or is not UTF-8.
std::optional<std::string> bytes_from_code_points(std::string_view utf8);

// The JSON text that settles one call.
std::string encode_reply(bool ok, const Json& value_or_error);

// The global script interface with this process's key written in.
std::string global_script(std::string_view key);

// The name of the script-message handler the global script posts to.
inline constexpr std::string_view channel_handler_name = "halvi";

}  // namespace halvi::framework
