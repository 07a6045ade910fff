// The URL parser held to the web-platform-tests table, plus the bad input that must neither
// crash nor hang.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "url/url.hpp"

namespace {

const std::string data_dir = HALVI_TEST_DATA "/url/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cases known to fail here; Windows' own IDN stands in for ICU there and has its own.
std::set<std::string> expected_failures() {
#ifdef _WIN32
  const std::string file = "expected-failures-windows.txt";
#else
  const std::string file = "expected-failures.txt";
#endif
  std::set<std::string> inputs;
  std::istringstream lines(read_file(data_dir + file));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') inputs.insert(nlohmann::json::parse(line).get<std::string>());
  return inputs;
}

// Every part of `u` against the case; the names of the parts that differ.
std::string differences(const halvi::url::Url& u, const nlohmann::json& c) {
  const std::pair<const char*, std::string> parts[] = {
      {"href", u.href()},         {"protocol", std::string(u.protocol())}, {"username", std::string(u.username())},
      {"password", std::string(u.password())}, {"host", std::string(u.host())}, {"hostname", std::string(u.hostname())},
      {"port", std::string(u.port())},         {"pathname", std::string(u.pathname())},
      {"search", std::string(u.search())},     {"hash", std::string(u.hash())}, {"origin", u.origin()},
  };
  std::string out;
  for (const auto& [name, got] : parts) {
    if (!c.contains(name)) continue;
    const auto want = c[name].get<std::string>();
    if (got != want) out += std::string(" ") + name + ": got \"" + got + "\", want \"" + want + "\"";
  }
  return out;
}

// An empty string when the parser agrees with the case, else what differs.
std::string run_case(const nlohmann::json& c) {
  const auto input = c["input"].get<std::string>();
  const bool want_failure = c.value("failure", false);
  halvi::url::ParseResult parsed = std::unexpected(halvi::url::ParseError{});
  if (c.contains("base") && c["base"].is_string()) {
    auto base = halvi::url::parse(c["base"].get<std::string>());
    if (!base) return want_failure ? "" : " base does not parse";
    parsed = halvi::url::parse(input, *base);
  } else {
    parsed = halvi::url::parse(input);
  }
  if (want_failure) return parsed ? " parsed as \"" + parsed->href() + "\", want failure" : "";
  if (!parsed) return " failed (" + parsed.error().reason + ")";
  // What a browser shows must read back as the same address.
  auto again = halvi::url::parse(parsed->href());
  if (!again || again->href() != parsed->href()) return " href does not read back as itself";
  return differences(*parsed, c);
}

TEST(UrlTable, EveryWebPlatformTestCase) {
  const auto table = nlohmann::json::parse(read_file(data_dir + "urltestdata.json"));
  const auto known = expected_failures();
  int cases = 0;
  for (const auto& c : table) {
    if (!c.is_object()) continue;
    ++cases;
    const auto input = c["input"].get<std::string>();
    const std::string fault = run_case(c);
    const std::string where = nlohmann::json(input).dump() + " (base " + c.value("base", nlohmann::json()).dump() + ")";
    if (known.contains(input)) EXPECT_NE(fault, "") << where << " passes: take it off the expected failures";
    else EXPECT_EQ(fault, "") << where;
  }
  EXPECT_GT(cases, 800);
}

TEST(UrlBadInput, NeverCrashesAndReadsBackAsItself) {
  const std::string megabyte(1 << 20, 'a');
  const std::string cases[] = {
      std::string("https://app.halvi.example/\0x", 27),
      std::string("https://a\0b/", 12),
      "https://app.halvi.example/\xff\xfe?\xc3#\xed\xa0\x80",  // invalid UTF-8, an encoded lone surrogate
      "https://\xed\xa0\x80.example/",
      "https://" + megabyte + "/",
      "https://app.halvi.example/" + megabyte,
      "https://app.halvi.example:" + std::string(100000, '0') + "1/",
      "https://[" + std::string(100000, ':') + "]/",
      "https://" + std::string(100000, '.') + "/",
      "https://0x" + std::string(100000, 'f') + "/",
      std::string(100000, '\\'),
      "a:" + std::string(100000, '/'),
      "https://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.example/",  // full-width "%41"
  };
  for (const auto& input : cases) {
    auto u = halvi::url::parse(input);
    if (!u) continue;
    auto again = halvi::url::parse(u->href());
    ASSERT_TRUE(again.has_value()) << u->href().substr(0, 80);
    EXPECT_EQ(again->href(), u->href());
  }
  // Ill-formed bytes read as U+FFFD, as the web view reads them, before new lines are taken
  // out: the bytes around one never join into a character.
  auto u = halvi::url::parse("https://app.halvi.example/\xff?\xc3");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "https://app.halvi.example/%EF%BF%BD?%EF%BF%BD");
  u = halvi::url::parse("https://app.halvi.example/\xed\r\n\x97\x97");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->pathname(), "/%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

}  // namespace
