// The body of a sign-in reply from the platform's servers.
#include <nlohmann/json.hpp>

#include "fuzz.hpp"
#include "json_depth.hpp"
#include "net/reply_rules.hpp"
#include "platform/json_read.hpp"

namespace halvi::fuzz {

std::vector<std::string> seeds() {
  // The explicit length 4 keeps the NUL and the x behind it in that seed. The row of 513 brackets
  // aims at the nesting limit.
  return {R"({"ticket":"t-123","user_id":"u"})", R"({"ticket":)", "not json", "", " {} \n", "[1,2,{\"a\":null}]",
          std::string(513, '[') + std::string(513, ']'), "\xEF\xBB\xBF{}", std::string("{}\0x", 4), "1e999",
          "\"\\ud800\""};
}

std::vector<std::string> tokens() { return {"{", "}", "[", "]", ",", ":", "\"", "null", "\\u0000", "\"ticket\":"}; }

void check(std::string_view input) {
  auto body = signin::parse_reply_body(input);
  // The JSON library gives a second opinion, so that both wrong acceptance and wrong refusal show
  // up.
  const bool library_reads = nlohmann::json::accept(input);
  if (body) {
    require(library_reads, "an accepted body is JSON");
    require(json_depth(*body) <= platform::max_json_depth, "an accepted body nests no deeper than the limit");
    require(input.find('\0') == std::string_view::npos && !input.starts_with("\xEF\xBB\xBF"),
            "an accepted body holds no NUL and no byte order mark");
    // Compared as values, since spacing and the spelling of numbers may change in the dump.
    require(nlohmann::json::parse(body->dump()) == *body, "an accepted body writes and reads back as itself");
    return;
  }
  // The library skips a leading byte order mark and takes a NUL for the end of input, so it can
  // accept both; such bodies are left out here.
  if (library_reads && input.find('\0') == std::string_view::npos && !input.starts_with("\xEF\xBB\xBF")) {
    // Refused although the library reads it whole: only for nesting past the limit.
    nlohmann::json deep;
    require(platform::read_json(input, deep) == platform::JsonRead::too_deep,
            "a body the library reads whole is refused only for its depth");
  }
}

}  // namespace halvi::fuzz
