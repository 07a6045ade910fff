// The stored sign-in record read back from the sign-in folder.
#include <nlohmann/json.hpp>

#include "fuzz.hpp"
#include "net/shared_record.hpp"

namespace halvi::fuzz {
namespace {
namespace hs = signin;
// Holds no quote and no backslash, so it can be pasted between JSON quotes without escaping.
const std::string token = "abcdefghijklmnop0123456789+-./=_~";
}  // namespace

std::vector<std::string> seeds() {
  const std::string good = R"({"v":1,"user_id":"u-1_x","refresh_token":")" + token + R"(","updated_at":1700000000000})";
  // Each seed after the first bends one point or more of the good record: a missing or negative
  // time, another version, an empty user, a short token, an unknown nested key, a repeated key, or
  // bytes around the JSON.
  return {
      good,
      R"({"v":1,"user_id":"u","refresh_token":")" + token + R"("})",
      R"({"v":2,"user_id":"u","refresh_token":")" + token + R"("})",
      R"({"v":1,"user_id":"","refresh_token":"short"})",
      R"({"v":1,"user_id":"u","refresh_token":")" + token + R"(","x":[[{}]],"updated_at":-1})",
      R"({"v":1,"v":1,"user_id":"u","refresh_token":")" + token + R"("})",
      "\xEF\xBB\xBF" + good,
      good + std::string(1, '\0') + "junk",
      "[]", "null", "",
  };
}

std::vector<std::string> tokens() {
  // Other spellings of numbers, and 9223372036854775808, one more than a signed 64-bit integer
  // holds.
  return {"{", "}", "[", "]", ",", ":", "\"v\":1", "\"user_id\":", "\"refresh_token\":", "\"updated_at\":",
          "\"" + token + "\"", "\\u0041", "1.0", "1e2", "-0", "9223372036854775808"};
}

void check(std::string_view input) {
  auto record = hs::parse_shared_record(input);
  if (!record) return;
  require(nlohmann::json::accept(input), "an accepted record is JSON");
  require(record->v == 1, "an accepted record has version 1");
  auto again = hs::parse_shared_record(record->to_json());
  // again is tested first, because the comparisons read through it.
  require(again && again->user_id == record->user_id && again->refresh_token == record->refresh_token &&
              again->updated_at == record->updated_at,
          "an accepted record writes and reads back as itself");
  // Ties the two ways in together: the reader may not accept a user or token that make would
  // refuse.
  require(hs::SharedRecord::make(record->user_id, record->refresh_token).has_value(),
          "an accepted record passes the rules of a new one");
}

}  // namespace halvi::fuzz
