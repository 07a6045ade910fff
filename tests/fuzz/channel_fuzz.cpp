// The command channel's message parser and the argument readers behind it.
#include "fuzz.hpp"
#include "json_depth.hpp"
#include "framework/args.hpp"
#include "framework/channel_message.hpp"

namespace halvi::fuzz {
namespace {
namespace hf = framework;
// Feeds the channel's message parser and, for each message it serves, the argument readers. Every
// input is tried twice, as a whole message and as the payload of a message that already has the
// right key. The checks tie the parser's verdict to carries_channel_key, so that a message without
// the key can only be dropped, and one with it is either served or refused with a text.
const std::string key = "k3y";
// Left open after "payload": on purpose; whoever uses it adds the payload and the closing brace.
const std::string head = R"({"key":"k3y","id":7,"cmd":"tts_speak","payload":)";

void check_message(const std::string& text) {
  const bool keyed = hf::carries_channel_key(text, key);
  auto message = hf::parse_channel_message(text, key, std::nullopt);
  if (!message) {
    require(message.error().dropped == !keyed, "a message is dropped exactly when it does not carry the key");
    require(message.error().dropped || !message.error().text.empty(), "a refusal has a text");
    return;
  }
  require(keyed, "a served message carries the key");
  // No second part is passed to the parser (std::nullopt), so the payload has to be the JSON
  // alternative.
  const auto* payload = std::get_if<hf::Json>(&message->payload);
  require(payload != nullptr, "a one-part message has JSON arguments");
  require(json_depth(*payload) < hf::max_channel_depth, "a served payload nests less deeply than the limit");
  require(hf::Json::parse(payload->dump()) == *payload, "a served payload writes and reads back as itself");

  hf::Invocation inv;
  inv.command = message->command;
  inv.payload = message->payload;
  const std::string prefix = "invalid args `";
  // The readers run on any payload, also null or an array. They may refuse, but the error has to
  // start with the key, as in "invalid args `rate".
  for (const char* name : {"text", "rate", "n", "path"}) {
    auto text_arg = hf::arg_text(inv, name);
    require(text_arg || text_arg.error().starts_with(prefix + name), "an argument error names the key");
    if (text_arg) require(payload->at(name).is_string(), "a text argument is a JSON string");
    auto count = hf::arg_opt_count(inv, name);
    require(count || count.error().starts_with(prefix + name), "an argument error names the key");
    auto number = hf::arg_opt_number(inv, name);
    require(number || number.error().starts_with(prefix + name), "an argument error names the key");
    (void)hf::arg_opt_text(inv, name);
  }
}

}  // namespace

std::vector<std::string> seeds() {
  // Among the edges are the largest 64-bit unsigned number, a number beyond double (1e400), half a
  // surrogate pair, a key off by one letter and 600 nested arrays.
  return {
      head + R"({"text":"hello","rate":1.5})" + "}",
      head + "null}",
      head + R"({"text":["a"],"n":18446744073709551615})" + "}",
      head + R"({"n":-1,"path":"C:\\x","rate":"fast"})" + "}",
      R"({"key":"k3y","id":1,"cmd":"a","raw":true})",
      R"({"key":"k3x","id":5,"cmd":"a","payload":{}})",
      R"({"key":"k3y","id":-5,"cmd":"a"})",
      R"({"key":"k3y","cmd":"a"})",
      R"([{"key":"k3y"}])",
      head + std::string(600, '[') + std::string(600, ']') + "}",
      head + R"({"text":"\ud800","n":1e400})" + "}",
  };
}

std::vector<std::string> tokens() {
  return {"{", "}", "[", "]", ",", ":", "\"", "\"key\":\"k3y\"", "\"id\":", "\"cmd\":", "\"payload\":",
          "\"raw\":true", "\"text\":", "\"n\":", "\"rate\":", "null", "true", "false", "\\u0000", "\\ud800", "1.5e3"};
}

void check(std::string_view input) {
  check_message(std::string(input));
  // Random input seldom carries the key, so this call is what takes most mutations past the key
  // check.
  check_message(head + std::string(input) + "}");  // as the payload of a keyed message
}

}  // namespace halvi::fuzz
