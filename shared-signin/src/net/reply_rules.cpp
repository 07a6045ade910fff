#include "net/reply_rules.hpp"

#include <algorithm>

#include "net/json_input.hpp"

namespace halvi::signin {

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::optional<ReplyFailure> status_failure(long status) {
  if (status == 401 || status == 403) return ReplyFailure::Refused;
  if (status < 200 || status > 299) return ReplyFailure::Unavailable;
  return std::nullopt;
}

std::expected<nlohmann::json, ReplyFailure> parse_reply_body(std::string_view body) {
  if (!json_library_reads_whole(body)) return std::unexpected(ReplyFailure::BadReply);
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(ReplyFailure::BadReply);
  return value;
}

}  // namespace halvi::signin
