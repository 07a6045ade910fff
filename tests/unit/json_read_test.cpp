// The depth limit on JSON read from outside: checked while parsing (a value nested far deeper
// than a stack holds is refused, never built), with the value's first members kept.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_read.hpp"

namespace hp = halvi::platform;
using Json = nlohmann::json;

namespace {

std::string arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
std::string objects(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "{\"a\":";
  return text + "0" + std::string(n, '}');
}

TEST(JsonRead, DepthIsLimitedWhileParsing) {
  const std::size_t limit = hp::max_json_depth;
  struct Case {
    std::string text;
    hp::JsonRead read;
  };
  const std::vector<Case> cases = {
      {arrays(limit), hp::JsonRead::ok},
      {objects(limit), hp::JsonRead::ok},
      {arrays(limit + 1), hp::JsonRead::too_deep},
      {objects(limit + 1), hp::JsonRead::too_deep},
      {arrays(1'000'000), hp::JsonRead::too_deep},
      {std::string(1'000'000, '['), hp::JsonRead::too_deep},  // cut short after the limit
      {"[" + std::string(limit - 1, '{'), hp::JsonRead::invalid},  // cut short before it
      {"", hp::JsonRead::invalid},
      {"1 2", hp::JsonRead::invalid},
      {"\"x\"", hp::JsonRead::ok},
  };
  for (const auto& c : cases) {
    Json out;
    EXPECT_EQ(hp::read_json(c.text, out), c.read) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
  }
  EXPECT_EQ(hp::parse_json(arrays(3)), Json::parse("[[[]]]"));
  EXPECT_FALSE(hp::parse_json(arrays(limit + 1)));
  EXPECT_EQ(hp::read_json(arrays(3), *std::make_unique<Json>(), 2), hp::JsonRead::too_deep);
}

TEST(JsonRead, ATooDeepValueKeepsTheMembersBeforeIt) {
  Json out;
  ASSERT_EQ(hp::read_json(R"({"id":4,"cmd":"a","payload":)" + arrays(100'000) + R"(,"late":1})", out),
            hp::JsonRead::too_deep);
  EXPECT_EQ(out["id"], 4);
  EXPECT_EQ(out["cmd"], "a");
  EXPECT_FALSE(out.contains("late"));
  nlohmann::ordered_json ordered;
  EXPECT_EQ(hp::read_json(R"({"b":1,"a":2})", ordered), hp::JsonRead::ok);
  EXPECT_EQ(ordered.dump(), R"({"b":1,"a":2})");
}

}  // namespace
