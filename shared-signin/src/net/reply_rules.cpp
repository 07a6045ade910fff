#include "net/reply_rules.hpp"

#include <algorithm>

#include "net/json_input.hpp"
#include "platform/json_read.hpp"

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

std::optional<RequestStepLimits> request_step_limits(std::chrono::milliseconds left,
                                                     std::chrono::milliseconds connect_timeout) {
  using std::chrono::milliseconds;
  if (left < milliseconds(4) || connect_timeout < milliseconds(2)) return std::nullopt;
  // Connecting takes at most half of what is left, so that sending and receiving keep the rest.
  const milliseconds connecting = std::min(connect_timeout, left / 2);
  const milliseconds resolve = connecting / 2;
  const milliseconds rest = left - connecting;
  return RequestStepLimits{resolve, connecting - resolve, rest / 2, rest - rest / 2};
}

std::expected<nlohmann::json, ReplyFailure> parse_reply_body(std::string_view body) {
  if (!json_library_reads_whole(body)) return std::unexpected(ReplyFailure::BadReply);
  // A body nested past the common limit is as unreadable as one that is not JSON.
  auto value = platform::parse_json(body);
  if (!value) return std::unexpected(ReplyFailure::BadReply);
  return std::move(*value);
}

}  // namespace halvi::signin
