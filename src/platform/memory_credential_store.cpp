#include "platform/memory_credential_store.hpp"

namespace halvi::platform {

void MemoryCredentialStore::set_failure(Op op, std::optional<std::string> text) {
  std::lock_guard lock(m_mutex);
  if (text) m_failures[op] = *text;
  else m_failures.erase(op);
}

void MemoryCredentialStore::put_raw(const std::string& service, const std::string& user, std::string bytes) {
  std::lock_guard lock(m_mutex);
  m_entries[{service, user}] = std::move(bytes);
}

std::optional<std::string> MemoryCredentialStore::peek(const std::string& service, const std::string& user) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find({service, user});
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MemoryCredentialStore::failure_of(Op op) const {
  auto it = m_failures.find(op);
  if (it == m_failures.end()) return std::nullopt;
  return it->second;
}

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::do_read(const std::string& service,
                                                                                      const std::string& user) {
  std::lock_guard lock(m_mutex);
  if (auto f = failure_of(Op::read)) return std::unexpected(*f);
  auto it = m_entries.find({service, user});
  if (it == m_entries.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> MemoryCredentialStore::do_write(const std::string& service, const std::string& user,
                                                                 std::string_view secret) {
  std::lock_guard lock(m_mutex);
  if (auto f = failure_of(Op::write)) return std::unexpected(*f);
  m_entries[{service, user}] = std::string(secret);
  return {};
}

std::expected<bool, std::string> MemoryCredentialStore::do_remove(const std::string& service,
                                                                  const std::string& user) {
  std::lock_guard lock(m_mutex);
  if (auto f = failure_of(Op::remove)) return std::unexpected(*f);
  return m_entries.erase({service, user}) > 0;
}

}  // namespace halvi::platform
