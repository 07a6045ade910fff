// An in-memory credential store for tests: the same interface and size rule as the system
// store, plus failures on demand and raw secrets that the public write path would refuse.
// Thread-safe.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace halvi::platform {

class MemoryCredentialStore : public CredentialStore {
 public:
  enum class Op { read, write, remove };

  // Makes every later call of `op` fail with `text` (none: succeed again).
  void set_failure(Op op, std::optional<std::string> text);
  // Stores bytes as they are, bypassing the checks of write (e.g. invalid UTF-8).
  void put_raw(const std::string& service, const std::string& user, std::string bytes);
  // What is stored now, without the checks of read.
  std::optional<std::string> peek(const std::string& service, const std::string& user) const;

 protected:
  std::expected<std::optional<std::string>, std::string> do_read(const std::string& service,
                                                                 const std::string& user) override;
  std::expected<void, std::string> do_write(const std::string& service, const std::string& user,
                                            std::string_view secret) override;
  std::expected<bool, std::string> do_remove(const std::string& service, const std::string& user) override;

 private:
  std::optional<std::string> failure_of(Op op) const;

  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_entries;
  std::map<Op, std::string> m_failures;
};

}  // namespace halvi::platform
