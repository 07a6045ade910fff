#include "platform/credential_store.hpp"

#include <mutex>
#include <shared_mutex>

namespace halvi::platform {

std::optional<std::size_t> utf16_length(std::string_view s) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (b < 0x80) { len = 1; cp = b; }
    else if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
    else return std::nullopt;
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

namespace {
const std::string not_utf8_text = "credential secret is not valid UTF-8 text";
}

std::expected<std::optional<std::string>, std::string> CredentialStore::read(const std::string& service,
                                                                             const std::string& user) {
  auto secret = do_read(service, user);
  if (secret && *secret && !utf16_length(**secret)) return std::unexpected(not_utf8_text);
  return secret;
}

std::expected<void, std::string> CredentialStore::write(const std::string& service, const std::string& user,
                                                        std::string_view secret) {
  const auto units = utf16_length(secret);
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
