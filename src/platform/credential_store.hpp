// Credential store: one generic secret per (service, user) in the operating system's store
// (Linux: the Secret Service through libsecret; Windows: the credential manager).
//
// The secret is UTF-8 text at this interface; a backend converts it to its own form (Windows
// stores UTF-16LE). The size rule is enforced here, before any backend runs, so that an
// over-long secret fails with the same "too long" text on every platform.
//
// "No entry" is its own outcome, never an error. Error texts are the backend's own words and
// never contain the secret. All calls block; safe to call from any thread.
#pragma once
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::platform {

// The largest secret a store accepts: 2560 bytes once written as UTF-16 (1280 units).
inline constexpr std::size_t max_secret_utf16_bytes = 2560;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, none when there is no entry, or an error text. A stored secret that is not
  // valid UTF-8 is an error (the encoding error), as is, on Windows, a secret of odd byte length.
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& user);
  // Creates the entry or replaces its whole secret. Refuses a secret that is not valid UTF-8
  // or longer than max_secret_utf16_bytes as UTF-16.
  std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                         std::string_view secret);
  // true: an entry was deleted; false: there was none.
  std::expected<bool, std::string> remove(const std::string& service, const std::string& user);

 protected:
  // Backends: the checks above have run; `do_read` may hand back any bytes (read checks them).
  virtual std::expected<std::optional<std::string>, std::string> do_read(const std::string& service,
                                                                         const std::string& user) = 0;
  virtual std::expected<void, std::string> do_write(const std::string& service, const std::string& user,
                                                    std::string_view secret) = 0;
  virtual std::expected<bool, std::string> do_remove(const std::string& service,
                                                     const std::string& user) = 0;
};

// The system's store for this platform (libsecret / credential manager). Never null.
std::shared_ptr<CredentialStore> make_system_credential_store();

// The process-wide default store, behind a reader-writer lock: the system store unless a test
// (or another embedder) replaced it. Passing null restores the system store.
std::shared_ptr<CredentialStore> default_credential_store();
void set_default_credential_store(std::shared_ptr<CredentialStore> store);

// A handle on one entry of a store. Making it touches no stored data.
class CredentialEntry {
 public:
  CredentialEntry(std::shared_ptr<CredentialStore> store, std::string service, std::string user);
  std::expected<std::optional<std::string>, std::string> get_secret() const;
  std::expected<void, std::string> set_secret(std::string_view secret) const;
  std::expected<bool, std::string> remove() const;

 private:
  std::shared_ptr<CredentialStore> m_store;
  std::string m_service;
  std::string m_user;
};

// The entry of (service, user) in the default store (taken under the lock for reading).
std::expected<CredentialEntry, std::string> credential_entry(const std::string& service,
                                                             const std::string& user);

}  // namespace halvi::platform
