#include "framework/args.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace hf = halvi::framework;
using hf::Json;

namespace {

hf::Invocation call(std::string payload_json) {
  hf::Invocation inv;
  inv.command = "tts_speak";
  inv.payload = Json::parse(payload_json);
  return inv;
}

hf::Invocation bytes_call() {
  hf::Invocation inv;
  inv.command = "halvi_update_chunk";
  inv.payload = hf::RawBytes{"\x01\x02"};
  return inv;
}

// Every failure names the command and the key.
void expect_names(const std::string& error, const hf::Invocation& inv, std::string_view key) {
  EXPECT_NE(error.find("`" + inv.command + "`"), std::string::npos) << error;
  EXPECT_NE(error.find("`" + std::string(key) + "`"), std::string::npos) << error;
}

struct Case {
  std::string payload;
  bool ok;
};

TEST(ArgText, ReadsOnlyStrings) {
  const std::vector<Case> cases = {
      {R"({"k":"hello"})", true},  {R"({"k":""})", true},       {R"({})", false},
      {R"({"k":null})", false},    {R"({"k":5})", false},       {R"({"k":true})", false},
      {R"({"k":["a"]})", false},   {R"({"k":{"a":1}})", false}, {R"({"K":"x"})", false},
      {R"(null)", false},          {R"([1])", false},
  };
  for (const auto& c : cases) {
    auto inv = call(c.payload);
    auto v = hf::arg_text(inv, "k");
    EXPECT_EQ(v.has_value(), c.ok) << c.payload;
    if (!v) expect_names(v.error(), inv, "k");
  }
  EXPECT_EQ(*hf::arg_text(call(R"({"k":"héllo \"q\""})"), "k"), "héllo \"q\"");
}

TEST(ArgText, MissingAndWrongTypeSayWhich) {
  auto missing = hf::arg_text(call("{}"), "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `text` for command `tts_speak`: missing required key");
  auto number = hf::arg_text(call(R"({"text":3})"), "text");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(), "invalid args `text` for command `tts_speak`: expected a string, found an integer");
}

TEST(ArgOptional, MissingOrNullIsNoneOtherTypesFail) {
  struct OptCase {
    std::string payload;
    bool ok;
    bool present;
  };
  const std::vector<OptCase> text_cases = {
      {R"({})", true, false},      {R"({"k":null})", true, false}, {R"(null)", true, false},
      {R"({"k":"x"})", true, true}, {R"({"k":1})", false, false},   {R"({"k":false})", false, false},
      {R"({"k":[]})", false, false},
  };
  for (const auto& c : text_cases) {
    auto inv = call(c.payload);
    auto v = hf::arg_opt_text(inv, "k");
    ASSERT_EQ(v.has_value(), c.ok) << c.payload;
    if (v) EXPECT_EQ(v->has_value(), c.present) << c.payload;
    else expect_names(v.error(), inv, "k");
  }
}

TEST(ArgNumber, AnyJsonNumberAsDouble) {
  struct NumCase {
    std::string payload;
    std::optional<std::optional<double>> want;  // outer none: must fail
  };
  const std::vector<NumCase> cases = {
      {R"({"k":640})", 640.0},        {R"({"k":-3})", -3.0},    {R"({"k":12.5})", 12.5},
      {R"({"k":1e300})", 1e300},      {R"({})", std::optional<double>{}},
      {R"({"k":null})", std::optional<double>{}},
      {R"({"k":"640"})", std::nullopt}, {R"({"k":true})", std::nullopt}, {R"({"k":[1]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto inv = call(c.payload);
    auto v = hf::arg_opt_number(inv, "k");
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.payload;
    if (v) EXPECT_EQ(*v, *c.want) << c.payload;
    else expect_names(v.error(), inv, "k");
  }
}

TEST(ArgCount, NonNegativeIntegersOnly) {
  struct CountCase {
    std::string payload;
    std::optional<std::optional<std::uint64_t>> want;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<CountCase> cases = {
      {R"({"k":0})", std::uint64_t{0}},
      {R"({"k":2800000})", std::uint64_t{2800000}},
      {R"({"k":18446744073709551615})", max},
      {R"({})", std::optional<std::uint64_t>{}},
      {R"({"k":null})", std::optional<std::uint64_t>{}},
      {R"({"k":-1})", std::nullopt},
      {R"({"k":1.5})", std::nullopt},
      {R"({"k":18446744073709551616})", std::nullopt},  // beyond 64 bits
      {R"({"k":true})", std::nullopt},
      {R"({"k":"5"})", std::nullopt},
      {R"({"k":{}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto inv = call(c.payload);
    auto v = hf::arg_opt_count(inv, "k");
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.payload;
    if (v) EXPECT_EQ(*v, *c.want) << c.payload;
    else expect_names(v.error(), inv, "k");
  }
  // A value built in code rather than parsed is judged the same way.
  hf::Invocation built;
  built.command = "halvi_update_begin";
  built.payload = Json{{"k", -4}};
  EXPECT_FALSE(hf::arg_opt_count(built, "k"));
  built.payload = Json{{"k", 4}};
  EXPECT_EQ(*hf::arg_opt_count(built, "k"), std::optional<std::uint64_t>{4});
}

TEST(ArgBytes, RawBytePayloadFailsEveryKeyedRead) {
  auto inv = bytes_call();
  std::vector<std::string> errors;
  errors.push_back(hf::arg_text(inv, "data").error());
  errors.push_back(hf::arg_opt_text(inv, "data").error());
  errors.push_back(hf::arg_opt_number(inv, "data").error());
  errors.push_back(hf::arg_opt_count(inv, "data").error());
  for (const auto& e : errors) {
    expect_names(e, inv, "data");
    EXPECT_NE(e.find("raw bytes"), std::string::npos) << e;
  }
}

}  // namespace
