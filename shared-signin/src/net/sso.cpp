/*
 * Both calls take the same path: post_json sends, read_json_reply consumes the reply, and the
 * members are then checked here. Failures of the first two steps pass through unchanged, while
 * JSON of the wrong shape becomes BadReply. The ticket that request_ticket returns is what
 * exchange_ticket takes.
 */
#include "net/sso.hpp"

namespace halvi::signin {
namespace {

// The member `name` of `value` when it is a string, else null.
const std::string* string_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return nullptr;
  // Points into `value` without copying, so it holds only while that JSON value lives; both
  // callers copy the text into their result before returning.
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::expected<std::string, ReplyFailure> request_ticket(const HttpClient& client, std::string_view access_token) {
  auto reply = post_json(client, "/api/sso/ticket", nlohmann::json::object({{"panel", "sivra-desktop"}}), access_token);
  if (!reply) return std::unexpected(reply.error());
  auto value = read_json_reply(std::move(*reply));
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_member(*value, "ticket");
  if (!ticket || ticket->size() < 16) return std::unexpected(ReplyFailure::BadReply);
  return *ticket;
}

std::expected<ClientSession, ReplyFailure> exchange_ticket(const HttpClient& client, std::string_view ticket) {
  nlohmann::json body;
  body["ticket"] = std::string(ticket);
  auto reply = post_json(client, "/api/sso/client-session", body);
  if (!reply) return std::unexpected(reply.error());
  auto value = read_json_reply(std::move(*reply));
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(ReplyFailure::BadReply);
  auto user = value->find("user");
  if (user == value->end()) return std::unexpected(ReplyFailure::BadReply);
  // "user" may be any JSON type here: for {"user":"x"} string_member gives null, and the check
  // below turns that into BadReply.
  const std::string* id = string_member(*user, "id");
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return std::unexpected(ReplyFailure::BadReply);
  return ClientSession{*id, *token, *refresh};
}

}  // namespace halvi::signin
