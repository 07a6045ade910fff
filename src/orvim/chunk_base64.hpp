// The chunk decoder: standard base64 (RFC 4648 alphabet) in one pass; white space skipped,
// "=" ends the data, padding and group lengths not checked.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace halvi::orvim {

// The decoded bytes, or "bad base64".
std::expected<std::string, std::string> decode_chunk_base64(std::string_view text);

}  // namespace halvi::orvim
