// The shared record in the credential store: one generic entry (service = the credential
// service setting, user "shared") whose secret is SharedRecord::to_json. Every call blocks;
// error texts are the credential-store layer's own (they never hold the secret) and callers
// turn them into their own words.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/context.hpp"
#include "net/shared_record.hpp"
#include "platform/credential_store.hpp"

namespace halvi::signin {

struct CredentialIds {
  std::string service;
  std::string user;
};

// (settings.credential_service, "shared").
CredentialIds credential_ids(const SigninSettings& settings);

// A handle on the entry of (ctx.service, ctx.user) in the default store; touches no data.
std::expected<platform::CredentialEntry, std::string> credential_entry(const SigninContext& ctx);

// Replaces the entry's whole secret. A text longer than 2560 bytes as UTF-16 fails with the
// store's "too long" text.
std::expected<void, std::string> store_credential(const SigninContext& ctx, std::string_view json_text);

// Deletes the entry; no entry is success too.
std::expected<void, std::string> delete_credential(const SigninContext& ctx);

// An error text when the store fails (also for a secret that is not valid text); none when there
// is no entry or its secret is no valid record (see parse_shared_record); else the record.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const SigninContext& ctx);

}  // namespace halvi::signin
