// The channel's wire format, the load-error mapping and the order in which a call is checked,
// without a window.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <limits>

#include "framework/channel_message.hpp"
#include "framework/core_commands.hpp"
#include "framework/gtk/js_value.hpp"
#include "framework/gtk/web_error_status.hpp"

namespace hf = halvi::framework;
using Json = nlohmann::json;

namespace {

// The case texts below spell this key out. "k3x" has the same length and "k3" is its beginning, so
// a comparison that looked at length or prefix alone would be caught.
const std::string key = "k3y";

// A text that does not show the right key is dropped, whatever else is wrong with it, and that
// includes text that is not JSON or not an object. Once the key matches, a bad field gives an
// error that is not marked dropped: a lacking or negative id, a command that is no string, or
// "raw" with no bytes.
TEST(FrameworkChannel, MessagesWithoutTheKeyAreDroppedAndBadOnesRefused) {
  struct Case {
    std::string text;
    // The second flag counts only when the first is false; in the rows that parse it is not looked
    // at.
    bool parsed, dropped;
  };
  const std::vector<Case> cases = {
      {R"({"key":"k3y","id":1,"cmd":"a","payload":{"x":1}})", true, false},
      {R"({"key":"k3y","id":2,"cmd":"a"})", true, false},
      {R"({"key":"k3x","id":1,"cmd":"a"})", false, true},
      {R"({"key":"k3","id":1,"cmd":"a"})", false, true},
      {R"({"id":1,"cmd":"a"})", false, true},
      {R"({"key":1,"id":1,"cmd":"a"})", false, true},
      {"not json", false, true},
      {R"(["k3y",1,"a"])", false, true},
      {"", false, true},
      {R"({"key":"k3y","cmd":"a"})", false, false},
      {R"({"key":"k3y","id":-1,"cmd":"a"})", false, false},
      {R"({"key":"k3y","id":1,"cmd":7})", false, false},
      {R"({"key":"k3y","id":1,"cmd":"a","raw":true})", false, false},  // raw without bytes
  };
  for (const auto& c : cases) {
    // No separate body is passed, so the arguments can only come from the text itself. They may be
    // left out, as the row with id 2 shows.
    auto message = hf::parse_channel_message(c.text, key, std::nullopt);
    EXPECT_EQ(message.has_value(), c.parsed) << c.text;
    if (!message) {
      EXPECT_EQ(message.error().dropped, c.dropped) << c.text;
    }
  }
  auto message = hf::parse_channel_message(
      R"({"key":"k3y","id":9,"cmd":"a","url":"https://app.halvi.example/","payload":{"x":[1]}})", key, std::nullopt);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 9u);
  EXPECT_EQ(message->document_url, "https://app.halvi.example/");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(std::get<Json>(message->payload), (Json{{"x", {1}}}));
  // For a raw message the payload is the byte argument, kept unchanged. The length 2 is needed
  // because a plain literal would end at its zero byte and give an empty string.
  auto raw = hf::parse_channel_message(R"({"key":"k3y","id":3,"cmd":"b","raw":true})", key,
                                       hf::RawBytes{std::string("\0\xff", 2)});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<hf::RawBytes>(raw->payload).bytes, std::string("\0\xff", 2));
}

// The body must be of the kind the head announces: bytes with "raw", a JSON object without it. An
// array or null is refused even though it is valid JSON.
TEST(FrameworkChannel, TwoPartMessagesCarryBytesOrArgumentsThatFitTheHead) {
  struct Case {
    std::string head;
    std::optional<hf::ChannelBody> body;
    std::optional<Json> payload;  // none: refused
  };
  const std::string plain = R"({"key":"k3y","id":4,"cmd":"a"})";
  const std::string raw = R"({"key":"k3y","id":4,"cmd":"a","raw":true})";
  const std::vector<Case> cases = {
      {plain, Json{{"data", "QUJD"}, {"n", 1}}, Json{{"data", "QUJD"}, {"n", 1}}},
      {plain, Json::object(), Json::object()},
      {R"({"key":"k3y","id":4,"cmd":"a","payload":{"x":1}})", Json{{"y", 2}}, Json{{"y", 2}}},  // the body wins
      {plain, Json(nullptr), std::nullopt},  // arguments too deep to read
      {plain, Json::array({1}), std::nullopt},
      {plain, hf::RawBytes{"x"}, std::nullopt},  // bytes without "raw"
      {raw, Json::object(), std::nullopt},       // "raw" without bytes
  };
  for (const auto& c : cases) {
    auto message = hf::parse_channel_message(c.head, key, c.body);
    // This has to be fatal, because the lines below read the expected payload, which is empty in
    // the rows that are refused.
    ASSERT_EQ(message.has_value(), c.payload.has_value()) << c.head;
    if (message)
      EXPECT_EQ(std::get<Json>(message->payload), *c.payload) << c.head;
    else
      EXPECT_EQ(message.error().text, "invalid channel message") << c.head;
  }
  // The key is checked on the head whatever the body, and before the body is read.
  EXPECT_TRUE(hf::carries_channel_key(plain, key));
  for (std::string other : {R"({"key":"k3x","id":4})", R"({"id":4})", "[]", "", "{"})
    EXPECT_FALSE(hf::carries_channel_key(other, key)) << other;
  // The head is well formed and the body fits it, so the wrong key alone causes the drop, just as
  // in a message of one part.
  auto forged = hf::parse_channel_message(R"({"key":"k3x","id":4,"cmd":"a"})", key, Json::object());
  ASSERT_FALSE(forged);
  EXPECT_TRUE(forged.error().dropped);
}

// Arrays nested n deep around 0, written as JSON text.
std::string nested(std::size_t n) { return std::string(n, '[') + "0" + std::string(n, ']'); }

// The depth is checked while parsing: a message one level past the limit is refused with its
// own text (whatever follows the deep value), one at the limit is served, and a message nested
// far deeper than a stack holds is refused, never built. Without the key it is dropped.
TEST(FrameworkChannel, DeepMessagesAreRefusedWhileParsed) {
  // The text stops where the payload value begins, so each case supplies the value and closes the
  // object itself.
  const std::string head = R"({"key":"k3y","id":5,"cmd":"a","payload":)";
  // The message object is a level of its own, so limit - 1 arrays inside it just fit. With a limit
  // of 3, nested(2) would make {"payload":[[0]]}, which is three levels, and nested(3) would be
  // one too many.
  const std::size_t limit = hf::max_channel_depth;
  struct Case {
    std::string text;
    std::optional<std::string> refused;  // none: served
  };
  // The depth text wins even when the message is also cut short, since the limit is passed before
  // the end of the text is reached. In the last row the id and command come after the deep value,
  // and the refusal then has the general text.
  const std::vector<Case> cases = {
      {head + nested(limit - 1) + "}", std::nullopt},
      {head + nested(limit) + "}", std::string(hf::too_deep_text)},
      {head + nested(200'000) + "}", std::string(hf::too_deep_text)},
      {head + nested(limit) + R"(,"x":1})", std::string(hf::too_deep_text)},
      {head + std::string(200'000, '['), std::string(hf::too_deep_text)},  // cut short as well
      {R"({"key":"k3y","payload":)" + nested(limit) + R"(,"id":5,"cmd":"a"})", "invalid channel message"},
  };
  for (const auto& c : cases) {
    auto message = hf::parse_channel_message(c.text, key, std::nullopt);
    // Only the start of the text is printed on failure, because some of these run to hundreds of
    // thousands of characters.
    ASSERT_EQ(!message, c.refused.has_value()) << c.text.substr(0, 80);
    // Reading error() from a result that holds a value is undefined behaviour, so served messages
    // must leave the loop here.
    if (message) continue;
    EXPECT_FALSE(message.error().dropped);
    EXPECT_EQ(message.error().text, *c.refused);
  }
  // The wrong key outranks the depth: this message is as deep as one refused above but is dropped.
  auto unkeyed = hf::parse_channel_message(R"({"key":"k3x","id":5,"cmd":"a","payload":)" + nested(200'000) + "}", key,
                                           std::nullopt);
  ASSERT_FALSE(unkeyed);
  EXPECT_TRUE(unkeyed.error().dropped);
  // The key is found although the payload after it is far too deep to be parsed. The second text
  // is just as deep and has no key to find.
  EXPECT_TRUE(hf::carries_channel_key(head + nested(200'000) + "}", key));
  EXPECT_FALSE(hf::carries_channel_key(nested(200'000), key));
}

// Whole numbers become JSON integers as long as they lie strictly between -2^63 and 2^64; others
// stay floating point. 18446744073709549568 is the largest double below 2^64 and prints in full,
// while 2^64 itself prints as 1.8446744073709552e+19. The lower bound is left out too: -2^63
// prints with an exponent, though a signed 64-bit integer could hold it. Negative zero loses its
// sign, and values that JSON cannot express become null.
TEST(FrameworkChannel, NumbersAsAJsonParseOfThePagesTextGivesThem) {
  struct Case {
    double value;
    std::string dump;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {5, "5"}, {-3, "-3"}, {-0.0, "0"}, {1.5, "1.5"}, {9007199254740994.0, "9007199254740994"},
      {18446744073709549568.0, "18446744073709549568"}, {18446744073709551616.0, "1.8446744073709552e+19"},
      {-9223372036854774784.0, "-9223372036854774784"}, {-9223372036854775808.0, "-9.223372036854776e+18"},
      {1e21, "1e+21"}, {nan, "null"}, {inf, "null"}, {-inf, "null"},
  };
  // The text is compared, not the value, because the JSON library treats 5 and 5.0 as equal and
  // only the dump tells them apart.
  for (const auto& c : cases) EXPECT_EQ(hf::json_number(c.value).dump(), c.dump) << c.value;
}

// Arguments posted as a value read the same as their JSON text would parse: checked against
// JSON.stringify in a script context of its own.
TEST(FrameworkChannel, PostedValuesReadAsTheirJsonTextParses) {
  JSCContext* context = jsc_context_new();
  // The -1 means that the script ends at its zero byte. The zero character in the first script is
  // written as an escape, so it does not cut the script off. Each result is a reference owned by
  // the caller, hence the unref calls below.
  auto evaluate = [&](const std::string& script) { return jsc_context_evaluate(context, script.c_str(), -1); };
  // These rows collect the places where script values and JSON differ. JSON.stringify leaves out
  // an object member that is undefined but writes null for an undefined array element or a hole,
  // so [1, , 3] has to read as [1,null,3]. Not-a-number becomes null as well.
  const std::vector<std::string> same = {
      "({data: 'QUJD'.repeat(1000), n: 5, f: 1.5, neg: -3, zero: -0, big: 1e21, top: 2 ** 64, low: -(2 ** 63),"
      " t: true, z: null, u: undefined, nan: NaN, s: '\\u00e9\\u0000\\ud83d\\ude00'})",
      "({list: [1, 'a', null, undefined, [true, {}]], nested: {a: {b: {c: []}}}})",
      "({})",
      "[1, , 3]",
      "'text'",
      "({'with \\\"quote': 1, '': 2})",
  };
  for (const auto& script : same) {
    JSCValue* value = evaluate(script);
    char* json = jsc_value_to_json(value, 0);
    auto read = hf::gtk::json_from_js(value);
    ASSERT_TRUE(read) << script;
    // Both sides are dumped by the same library, which sorts object keys, so the order in which
    // the script created its properties does not count.
    EXPECT_EQ(read->dump(), Json::parse(json).dump()) << script;
    g_free(json);
    g_object_unref(value);
  }
  // Too deep, or a cycle (which a posted value may hold): refused instead of followed.
  for (const std::string script : {"(function () { var a = {}; a.self = a; return a; })()",
                                   "(function () { var a = []; for (var i = 0; i < 100; i++) a = [a]; return a; })()"}) {
    // A cycle has no last level, so only a bound on depth ends the walk. The second script builds
    // 101 arrays inside one another and is refused by the same bound.
    JSCValue* value = evaluate(script);
    EXPECT_FALSE(hf::gtk::json_from_js(value)) << script;
    g_object_unref(value);
  }
  // Sixty wraps around an empty object make 61 levels, which must still be read. Together with the
  // refusal above, this places the limit for posted values between 61 and 100 levels.
  JSCValue* fits = evaluate("(function () { var a = {}; for (var i = 0; i < 60; i++) a = {a: a}; return a; })()");
  EXPECT_TRUE(hf::gtk::json_from_js(fits));
  g_object_unref(fits);
  g_object_unref(context);
}

// The text is UTF-8, and each code point up to 255 stands for one byte: C3 BF encodes U+00FF and
// gives the byte FF, and C2 80 gives 80.
TEST(FrameworkChannel, BytesTravelAsCodePointsUpTo255) {
  EXPECT_EQ(hf::bytes_from_code_points("a\xc3\xbf\xc2\x80"), std::string("a\xff\x80"));
  EXPECT_EQ(hf::bytes_from_code_points(std::string("\0", 1)), std::string("\0", 1));
  // The first text is U+0100, one past the largest byte, and the second lies far beyond it. The
  // third is a sequence cut short, and the last is not UTF-8 at all.
  for (std::string bad : {"\xc4\x80", "\xe2\x82\xac", "\xc3", "\xff"}) EXPECT_FALSE(hf::bytes_from_code_points(bad)) << bad;
}

// A reply is an array of two: whether the call succeeded, then its value or error. Quotes inside
// the value are escaped, so they cannot end the string early, while the closing tag passes through
// unchanged.
TEST(FrameworkChannel, RepliesAreJsonData) {
  EXPECT_EQ(hf::encode_reply(true, Json{{"a", "</script>\"]"}}), R"([true,{"a":"</script>\"]"}])");
  EXPECT_EQ(hf::encode_reply(false, Json("no")), R"([false,"no"])");
  // By default the JSON library throws when it dumps invalid UTF-8, so without the replacement a
  // stray byte in an answer would turn into an exception.
  EXPECT_EQ(hf::encode_reply(true, Json("\xff")), "[true,\"\xef\xbf\xbd\"]");  // invalid UTF-8 replaced
  std::string script = hf::global_script("abc");
  EXPECT_NE(script.find("var KEY = \"abc\";"), std::string::npos);
  // The placeholder must be gone from the whole script, not just from the line that sets the key.
  EXPECT_EQ(script.find("@CHANNEL_KEY@"), std::string::npos);
  EXPECT_NE(hf::make_channel_key(), hf::make_channel_key());
  EXPECT_EQ(hf::make_channel_key().size(), 64u);
}

// A code has meaning only together with its domain, since the same small numbers occur in several
// domains. Cancelled loads, the policy errors and the download error all become 14, the status for
// which the error page is not shown. An unknown domain gives 0, which does count as a failure to
// show.
TEST(FrameworkChannel, LoadErrorsMapOntoWebView2Statuses) {
  struct Case {
    GQuark domain;
    int code;
    int status;
  };
  const std::vector<Case> cases = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED, 14},
      {WEBKIT_DOWNLOAD_ERROR, 0, 14},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 11},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {g_quark_from_static_string("soup-http-error-quark"), 2, 13},
      {g_quark_from_static_string("soup-http-error-quark"), 4, 12},
      {g_quark_from_static_string("soup-http-error-quark"), 10, 15},
      {g_quark_from_static_string("soup-http-error-quark"), 407, 18},
      {g_quark_from_static_string("some-other-quark"), 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hf::gtk::web_error_status_from_load_error(c.domain, c.code), c.status)
        << g_quark_to_string(c.domain) << " " << c.code;
  // Certificate problems arrive as flags and not as a domain with a code, so they have a mapping
  // of their own. An expired certificate gives 2, the status used by the certificate case of the
  // document tracker.
  EXPECT_EQ(hf::gtk::web_error_status_from_tls_flags(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
  EXPECT_EQ(hf::gtk::web_error_status_from_tls_flags(G_TLS_CERTIFICATE_EXPIRED), 2);
  EXPECT_EQ(hf::gtk::web_error_status_from_tls_flags(G_TLS_CERTIFICATE_REVOKED), 4);
  EXPECT_EQ(hf::gtk::web_error_status_from_tls_flags(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
}

// A host with one window, recording what the core commands asked of it.
class RecordingHost : public hf::CoreHost {
 public:
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::optional<hf::WindowFacts> window_facts(const std::string& label) override {
    // A label other than "main" has no facts, and the command layer turns that into "window not
    // found: gone" for the row that asks for such a window.
    if (label != "main") return std::nullopt;
    // The fields set here are those the window rows read back: title, inner size and visibility.
    hf::WindowFacts f;
    f.title = "T";
    f.inner_width = 1280;
    f.inner_height = 800;
    f.visible = true;
    return f;
  }
  std::expected<void, std::string> toggle_maximize(const std::string&) override { return {}; }
  std::expected<void, std::string> add_listener(const std::string& label, const std::string& event,
                                                std::uint64_t id) override {
    // The recorded line is compared word for word with the table, so its wording and order are
    // part of the test.
    calls.push_back("listen " + label + " " + event + " " + std::to_string(id));
    return {};
  }
  void remove_listener(const std::string&, const std::string& event, std::uint64_t) override {
    calls.push_back("unlisten " + event);
  }
  void emit_event(const std::string& event, const hf::OrderedJson& payload) override {
    // The payload is recorded as JSON text, so a payload of {1} in the table shows up as [1].
    calls.push_back("emit " + event + " " + payload.dump());
  }
  void emit_event_to(const std::string& target, const std::string& event, const hf::OrderedJson&) override {
    calls.push_back("emit_to " + target + " " + event);
  }
  std::vector<std::string> calls;
};

// The permission check comes first, and a refused command reaches neither the host nor the
// handler. Commands the framework knows are then answered without calling the handler. What
// remains goes to the handler, and if that declines, the answer is "not found".
TEST(FrameworkChannel, CallsPassTheTablesThenCoreThenTheHandler) {
  struct Case {
    std::string command;
    Json payload;
    bool allowed;
    Json expected;  // {"ok": v} or {"err": text}
    bool handler_called;
    // The default lets rows that ask nothing of the host leave this out, and the comparison then
    // demands that nothing was recorded. The row with a bad event name uses this to show that the
    // name is refused before the host is asked.
    std::vector<std::string> host_calls = {};  // what the command asked of the host
  };
  const std::vector<Case> cases = {
      {"x_cmd", Json::object(), false, {{"err", "Command x_cmd not allowed by ACL"}}, false},
      {"x_cmd", Json::object(), true, {{"ok", "handled"}}, true},
      {"y_cmd", Json::object(), true, {{"err", "Command y_cmd not found"}}, true},
      {"plugin:app|name", Json::object(), true, {{"ok", "Halvi-pellor"}}, false},
      {"plugin:app|version", Json::object(), true, {{"ok", "2.5.1"}}, false},
      {"plugin:app|identifier", Json::object(), true, {{"ok", "io.halvi.desktop.pellor"}}, false},
      {"plugin:app|framework_version", Json::object(), true, {{"ok", hf::framework_version}}, false},
      {"plugin:app|supports_multiple_windows", Json::object(), true, {{"ok", true}}, false},
      {"plugin:window|title", Json::object(), true, {{"ok", "T"}}, false},
      {"plugin:window|inner_size", Json::object(), true, {{"ok", {{"width", 1280}, {"height", 800}}}}, false},
      {"plugin:window|is_visible", {{"label", "gone"}}, true, {{"err", "window not found: gone"}}, false},
      {"plugin:window|get_all_windows", Json::object(), true, {{"ok", {"main"}}}, false},
      {"plugin:event|listen", {{"event", "a:b"}, {"handler", 4}}, true, {{"ok", 4}}, false, {"listen main a:b 4"}},
      {"plugin:event|listen", {{"event", "bad name"}, {"handler", 4}}, true, {{"err", "invalid event name"}}, false},
      {"plugin:event|emit", {{"event", "a:b"}, {"payload", {1}}}, true, {{"ok", nullptr}}, false, {"emit a:b [1]"}},
      {"plugin:event|emit_to", {{"event", "a:b"}, {"target", {{"label", "w"}}}}, true, {{"ok", nullptr}}, false,
       {"emit_to w a:b"}},
      // Granted but not answered by the framework: the application's handler has it.
      {"plugin:menu|new", Json::object(), true, {{"err", "Command plugin:menu|new not found"}}, true},
  };
  // An application version apart from the framework's, so that neither answers for the other.
  const hf::Identity identity{"Halvi-pellor", "2.5.1", "io.halvi.desktop.pellor"};
  for (const auto& c : cases) {
    RecordingHost host;
    Json answer;
    bool handler_called = false;
    hf::Invocation inv;
    inv.command = c.command;
    inv.payload = c.payload;
    inv.window = {"main", "https://app.halvi.example/", true};
    // The reply writes into a local by reference. That local is declared before the invocation, so
    // it outlives the callback held there.
    inv.reply = hf::Reply([&](bool ok, Json v) { answer = Json{{ok ? "ok" : "err", v}}; });
    // The verdict comes from the row alone, whatever window or address is passed in. The error
    // text must arrive in the answer unchanged.
    auto check = [&](const std::string& cmd, const std::string&, const std::string&) -> std::expected<void, std::string> {
      if (c.allowed) return {};
      return std::unexpected("Command " + cmd + " not allowed by ACL");
    };
    hf::InvokeHandler handler = [&](hf::Invocation& call) {
      // Set before the command is looked at, so y_cmd counts as having reached the handler even
      // though it is turned away there.
      handler_called = true;
      // Returning false without replying leaves the answer to the router, which then has to send
      // the "not found" error itself.
      if (call.command != "x_cmd") return false;
      call.reply.ok("handled");
      return true;
    };
    hf::route_invocation(inv, check, identity, host, handler);
    inv.reply = hf::Reply();  // the call's own handle is released
    // The answer stays null if no reply is ever sent, so a call left hanging fails here too.
    EXPECT_EQ(answer, c.expected) << c.command;
    EXPECT_EQ(handler_called, c.handler_called) << c.command;
    EXPECT_EQ(host.calls, c.host_calls) << c.command;
  }
}

// The check allows everything, and the same command is answered with the application's name in the
// test above. What differs is the window's address, which is empty and flagged as unreadable, so
// that alone must lead to the refusal. The text is the same as for a command the tables do not
// grant.
TEST(FrameworkChannel, AnUnreadableAddressIsRefused) {
  RecordingHost host;
  Json answer;
  hf::Invocation inv;
  inv.command = "plugin:app|name";
  inv.payload = Json::object();
  inv.window = {"main", "", false};
  inv.reply = hf::Reply([&](bool ok, Json v) { answer = Json{{ok ? "ok" : "err", v}}; });
  // There is no handler to fall back on, since the call has to be refused before one would be
  // needed.
  hf::route_invocation(inv, [](auto&, auto&, auto&) -> std::expected<void, std::string> { return {}; },
                       hf::Identity{}, host, nullptr);
  EXPECT_EQ(answer, (Json{{"err", "Command plugin:app|name not allowed by ACL"}}));
}

}  // namespace
