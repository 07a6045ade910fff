#include "net/credential.hpp"

namespace halvi::signin {

CredentialIds credential_ids(const SigninSettings& settings) { return {settings.credential_service, "shared"}; }

SigninContext make_signin_context(const SigninSettings& settings, std::filesystem::path dir) {
  auto ids = credential_ids(settings);
  return SigninContext{std::move(ids.service), std::move(ids.user), http_client(settings), std::move(dir),
                       std::chrono::milliseconds(3000)};
}

std::expected<platform::CredentialEntry, std::string> credential_entry(const SigninContext& ctx) {
  return platform::credential_entry(ctx.service, ctx.user);
}

std::expected<void, std::string> store_credential(const SigninContext& ctx, std::string_view json_text) {
  auto entry = credential_entry(ctx);
  if (!entry) return std::unexpected(entry.error());
  return entry->set_secret(json_text);
}

std::expected<void, std::string> delete_credential(const SigninContext& ctx) {
  auto entry = credential_entry(ctx);
  if (!entry) return std::unexpected(entry.error());
  auto removed = entry->remove();
  if (!removed) return std::unexpected(removed.error());
  return {};
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const SigninContext& ctx) {
  auto entry = credential_entry(ctx);
  if (!entry) return std::unexpected(entry.error());
  auto secret = entry->get_secret();
  if (!secret) return std::unexpected(secret.error());
  if (!*secret) return std::optional<SharedRecord>();
  return parse_shared_record(**secret);
}

}  // namespace halvi::signin
