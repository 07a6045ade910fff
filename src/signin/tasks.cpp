#include "signin/tasks.hpp"

#include <string_view>

#include "net/signin.hpp"
#include "signin/log.hpp"
#include "text/white_space.hpp"

namespace halvi::signin {
namespace {

// Exchanges the ticket and stores the session's user and refresh token as the shared record.
// The caller holds the lock.
std::expected<bool, SigninError> store_client_session(SigninContext& ctx, DeviceLock& lock, std::string_view ticket) {
  lock.touch();  // keeps a lock held across two calls from looking stale to another shell
  auto session = exchange_ticket(ctx.client, ticket);
  if (!session) return std::unexpected(signin_error_of(session.error()));
  auto record = SharedRecord::make(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!store_credential(ctx, record->to_json())) return std::unexpected(SigninError::no_vault());
  return true;
}

void log_outcome(std::string_view task, const std::expected<bool, SigninError>& result) {
  std::string text(task);
  text += ": ";
  if (result)
    text += "shared record written";
  else
    text += result.error().word();
  log_line(text);
}

}  // namespace

std::expected<bool, SigninError> mint_task(const SigninSettings& settings, std::filesystem::path dir,
                                           std::string access) {
  auto result = [&]() -> std::expected<bool, SigninError> {
    auto ctx = make_signin_context(settings, std::move(dir));
    if (text::trim_white_space(access).empty()) return std::unexpected(SigninError::bad_token());
    auto lock = DeviceLock::acquire(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(SigninError::busy());
    lock->touch();
    // The text goes out exactly as the page gave it; trimming only served the test above.
    auto ticket = request_ticket(ctx.client, access);
    if (!ticket) return std::unexpected(signin_error_of(ticket.error()));
    return store_client_session(ctx, *lock, *ticket);
  }();  // the lock is released here, before the log line
  log_outcome("mint", result);
  return result;
}

std::expected<bool, SigninError> adopt_task(const SigninSettings& settings, std::filesystem::path dir,
                                            std::string ticket) {
  auto result = [&]() -> std::expected<bool, SigninError> {
    auto ctx = make_signin_context(settings, std::move(dir));
    if (text::trim_white_space(ticket).empty()) return std::unexpected(SigninError::bad_ticket());
    auto lock = DeviceLock::acquire(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(SigninError::busy());
    return store_client_session(ctx, *lock, ticket);
  }();
  log_outcome("adopt", result);
  return result;
}

std::expected<bool, SigninError> forget_task(const SigninSettings& settings, std::filesystem::path dir) {
  auto result = [&] {
    auto ctx = make_signin_context(settings, std::move(dir));
    return sign_out_everywhere(ctx);
  }();
  if (!result)
    log_line("forget: " + std::string(result.error().word()));
  else
    log_line(*result ? "forget: record removed" : "forget: no record");
  return result;
}

}  // namespace halvi::signin
