#include "orvim/download_slot.hpp"

namespace halvi::orvim {

DownloadSlot::Guard::Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock)
    : m_slot(&slot), m_lock(std::move(lock)), m_exceptions_at_entry(std::uncaught_exceptions()) {}

DownloadSlot::Guard::Guard(Guard&& other) noexcept
    : m_slot(other.m_slot), m_lock(std::move(other.m_lock)), m_exceptions_at_entry(other.m_exceptions_at_entry) {}

DownloadSlot::Guard::~Guard() {
  if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry) m_slot->m_poisoned = true;
}

std::expected<DownloadSlot::Guard, std::string> DownloadSlot::lock() {
  std::unique_lock lock(m_mutex);
  if (m_poisoned) return std::unexpected(state_poisoned);
  return Guard(*this, std::move(lock));
}

}  // namespace halvi::orvim
