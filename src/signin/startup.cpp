#include "signin/startup.hpp"

#include "net/signin.hpp"
#include "signin/log.hpp"

namespace halvi::signin {
namespace {

// Steps under the lock: the session address, or why there is none.
std::expected<std::string, StartOutcome> hand_off(SigninContext& ctx, DeviceLock& lock,
                                                  const std::string& start_address) {
  auto stored = read_shared_record(ctx);
  if (!stored) return std::unexpected(StartOutcome::NoVault);
  if (!*stored) return std::unexpected(StartOutcome::NoRecord);
  const SharedRecord& record = **stored;

  lock.touch();
  auto renewed = refresh_session(ctx.client, record.refresh_token);
  if (!renewed) {
    if (renewed.error() == StartOutcome::Refused) (void)delete_credential(ctx);
    return std::unexpected(renewed.error());
  }

  // A rotated token that breaks the record rules leaves the old record stored.
  auto next = SharedRecord::make(record.user_id, renewed->refresh_token);
  if (!next) return std::unexpected(StartOutcome::NoVault);
  if (!store_credential(ctx, next->to_json())) return std::unexpected(StartOutcome::NoVault);

  lock.touch();
  auto ticket = request_ticket(ctx.client, renewed->access_token);
  if (!ticket) {
    if (ticket.error() != ReplyFailure::Refused) return std::unexpected(StartOutcome::Offline);
    (void)delete_credential(ctx);
    return std::unexpected(StartOutcome::Refused);
  }
  return session_url(ctx.client.web_origin(), *ticket, local_return_path(start_address));
}

}  // namespace

std::string_view start_outcome_word(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::NoRecord: return "no-record";
    case StartOutcome::Refused: return "refused";
    case StartOutcome::Offline: return "offline";
    case StartOutcome::Busy: return "busy";
    case StartOutcome::NoVault: break;
  }
  return "no-vault";
}

std::expected<RenewedSession, StartOutcome> refresh_session(const HttpClient& client, std::string_view refresh_token) {
  auto sent = post_json(client, "/api/auth/refresh", nlohmann::json{{"refreshToken", refresh_token}});
  if (!sent) return std::unexpected(sent.error() == ReplyFailure::Refused ? StartOutcome::Refused : StartOutcome::Offline);
  auto value = read_json_reply(std::move(*sent));
  if (!value) return std::unexpected(value.error() == ReplyFailure::Refused ? StartOutcome::Refused : StartOutcome::Offline);
  if (!value->is_object()) return std::unexpected(StartOutcome::Offline);
  auto token = value->find("token");
  auto refresh = value->find("refreshToken");
  if (token == value->end() || !token->is_string() || refresh == value->end() || !refresh->is_string())
    return std::unexpected(StartOutcome::Offline);
  return RenewedSession{token->get<std::string>(), refresh->get<std::string>()};
}

std::string startup_signin_handoff(const SigninSettings& settings, const std::string& start_address) {
  if (!shared_signin_enabled()) {
    log_line("start: off");
    return start_address;
  }
  auto ctx = make_signin_context(settings, signin_dir());
  last_signed_out_seen.exchange(read_signed_out_at(ctx.dir));

  auto address = [&]() -> std::expected<std::string, StartOutcome> {
    auto lock = DeviceLock::acquire(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(StartOutcome::Busy);
    return hand_off(ctx, *lock, start_address);
  }();  // the lock file is gone before the line is written

  if (!address) {
    log_line("start: own sign-in (" + std::string(start_outcome_word(address.error())) + ")");
    return start_address;
  }
  log_line("start: shared session \u2192 ticket hand-off");
  return *address;
}

}  // namespace halvi::signin
