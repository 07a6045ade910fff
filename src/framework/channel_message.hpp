// The command channel's wire format, kept apart from the web view so it can be tested alone.
//
// Page to native: the JSON text {"key": K, "id": N, "cmd": NAME, "url": U, "payload": ...}, or
// a two-part message [head, body] whose head is the JSON text {"key": K, "id": N, "cmd": NAME,
// "url": U} and whose body is
//   - for a raw byte call (head member "raw": true), the bytes as a string of code points 0 to
//     255 (UTF-8 on this side);
//   - otherwise the arguments themselves, a plain object of strings, numbers, booleans and
//     nulls posted as a value; the page does so when one string is long (a download chunk),
//     which then crosses without being written as JSON text there and parsed again here.
// U is the sending document's own address, read when the call is made through a getter the
// script captured before any page script ran; the native side admits the call only when it has
// the origin of the committed document (DocumentTracker::caller_address).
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

// Deeper messages are refused while they are parsed (no page of ours nests a tenth as deep),
// so that nothing a page sends reaches a step that recurses once per level unbounded.
inline constexpr std::size_t max_channel_depth = 512;
inline constexpr std::string_view too_deep_text = "invalid channel message: nested deeper than 512 levels";

struct ChannelMessage {
  std::uint64_t id = 0;
  std::string command;
  std::string document_url;  // empty when the message names none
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

// True when the text is a JSON object with this key: the head of a two-part message is checked
// before its body is read, so that what a page posts without the key costs nothing more.
bool carries_channel_key(std::string_view text, std::string_view key);

// The body of a two-part message: the bytes of a raw call, or the arguments as JSON data.
using ChannelBody = std::variant<RawBytes, Json>;

// Parses one message: text is the whole message, or the head of a two-part one with its body.
// A body that does not fit the head (bytes without "raw", arguments that are not an object) is
// refused, and so is a keyed message nested deeper than max_channel_depth (too_deep_text).
std::expected<ChannelMessage, ChannelFault> parse_channel_message(std::string_view text, std::string_view key,
                                                                  std::optional<ChannelBody> body);

// A number as JSON.stringify and a JSON parse would give it: an integral value that fits the
// 64-bit integer types as an integer (unsigned when not negative, -0 as 0), any other finite
// value as a float, NaN and the infinities as null.
Json json_number(double value);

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
