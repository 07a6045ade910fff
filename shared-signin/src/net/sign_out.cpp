#include "net/sign_out.hpp"

#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "net/credential.hpp"
#include "net/device_lock.hpp"
#include "net/signin_dir.hpp"
#include "platform/system.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace halvi::signin {

std::atomic<std::int64_t> last_signed_out_seen{0};

namespace {

// Larger than both the clock and the previous stamp, so stamps rise even when the clock does
// not; past the largest value the clock alone decides.
std::int64_t next_stamp(std::int64_t previous) {
  const std::int64_t now = now_unix_ms();
  if (previous == std::numeric_limits<std::int64_t>::max()) return now;
  return std::max(now, previous + 1);
}

void write_marker(const std::filesystem::path& dir, std::int64_t stamp) {
  std::ofstream out(dir / signed_out_marker_name, std::ios::binary | std::ios::trunc);
  out << stamp << '\n';  // a failure to open or write is ignored
}

}  // namespace

std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& ctx) {
  auto lock = DeviceLock::acquire(ctx.dir, ctx.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());

  auto record = read_shared_record(ctx);
  if (!record) return std::unexpected(SigninError::no_vault());

  if (*record) {
    lock->touch();
    nlohmann::json body;
    body["refreshToken"] = (*record)->refresh_token;
    body["everywhere"] = true;
    if (auto reply = post_json(ctx.client, "/api/auth/logout", body)) drop_reply(std::move(*reply));
  }

  if (!delete_credential(ctx)) return std::unexpected(SigninError::no_vault());

  std::error_code ignored;
  std::filesystem::create_directories(ctx.dir, ignored);
  write_marker(ctx.dir, next_stamp(read_signed_out_at(ctx.dir)));
  return record->has_value();
}

bool shared_signin_enabled() {
  auto value = platform::get_env("HALVI_SHARED_SIGNIN");
  if (!value || !text::is_valid_utf8(*value)) return true;
  return text::trim_white_space(*value) != "0";
}

}  // namespace halvi::signin
