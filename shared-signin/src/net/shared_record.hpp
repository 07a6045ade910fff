// The shared sign-in record: the signed-in user and their refresh token, stored as compact
// JSON in the credential store. A value type; it holds a secret, so nothing prints it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::signin {

// true when every byte is one of A-Z a-z 0-9 + - . / = _ ~ (also for an empty text).
bool token_charset_ok(std::string_view bytes);

struct SharedRecord {
  std::uint8_t v = 1;          // format version; a stored record with another value is absent
  std::string user_id;         // 1-64 bytes of A-Z a-z 0-9 _ -
  std::string refresh_token;   // 16-4096 bytes passing token_charset_ok
  std::int64_t updated_at = 0; // Unix milliseconds when the record was built

  // A record with v 1 and updated_at = now_unix_ms(), or none when the user id or the refresh
  // token breaks its rule (byte by byte: no trimming, no case folding).
  static std::optional<SharedRecord> make(std::string_view user_id, std::string_view refresh_token);

  // {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}: these four members in this
  // order, no white space. Never fails.
  std::string to_json() const;
};

// The strict reader of a stored secret: an object (members in any order, others skipped, a
// known name twice fails, "updated_at" may be missing) or an array of 3 or 4 values in the
// order v, user id, refresh token, update time; "v" an integer 0-255, the texts strings,
// "updated_at" a signed 64-bit integer; white space only around the value, over the whole text
// (a byte order mark or NUL is none). Then v must be 1 and the texts must pass the rules of
// `make`. Anything else gives none.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace halvi::signin
