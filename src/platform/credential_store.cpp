#include "platform/credential_store.hpp"

#include <mutex>
#include <shared_mutex>

#include "text/utf8.hpp"

namespace halvi::platform {

namespace {
const std::string not_utf8_text = "credential secret is not valid UTF-8 text";
}

std::expected<std::optional<std::string>, std::string> CredentialStore::read(const std::string& service,
                                                                             const std::string& user) {
  auto secret = do_read(service, user);
  if (secret && *secret && !text::is_valid_utf8(**secret)) return std::unexpected(not_utf8_text);
  return secret;
}

std::expected<void, std::string> CredentialStore::write(const std::string& service, const std::string& user,
                                                        std::string_view secret) {
  const auto units = text::utf16_length(secret);
  if (!units) return std::unexpected(not_utf8_text);
  if (*units * 2 > max_secret_utf16_bytes)
    return std::unexpected("credential secret too long: " + std::to_string(*units * 2) +
                           " bytes as UTF-16, at most " + std::to_string(max_secret_utf16_bytes));
  return do_write(service, user, secret);
}

std::expected<bool, std::string> CredentialStore::remove(const std::string& service, const std::string& user) {
  return do_remove(service, user);
}

namespace {
std::shared_mutex default_lock;
std::shared_ptr<CredentialStore> default_store;  // null until first use or after a reset
}  // namespace

std::shared_ptr<CredentialStore> default_credential_store() {
  {
    std::shared_lock read(default_lock);
    if (default_store) return default_store;
  }
  std::unique_lock write(default_lock);
  if (!default_store) default_store = make_system_credential_store();
  return default_store;
}

void set_default_credential_store(std::shared_ptr<CredentialStore> store) {
  std::unique_lock write(default_lock);
  default_store = std::move(store);
}

CredentialEntry::CredentialEntry(std::shared_ptr<CredentialStore> store, std::string service, std::string user)
    : m_store(std::move(store)), m_service(std::move(service)), m_user(std::move(user)) {}

std::expected<std::optional<std::string>, std::string> CredentialEntry::get_secret() const {
  return m_store->read(m_service, m_user);
}
std::expected<void, std::string> CredentialEntry::set_secret(std::string_view secret) const {
  return m_store->write(m_service, m_user, secret);
}
std::expected<bool, std::string> CredentialEntry::remove() const { return m_store->remove(m_service, m_user); }

std::expected<CredentialEntry, std::string> credential_entry(const std::string& service, const std::string& user) {
  if (service.empty() || user.empty()) return std::unexpected(std::string("credential entry needs a service and a user name"));
  return CredentialEntry(default_credential_store(), service, user);
}

}  // namespace halvi::platform
