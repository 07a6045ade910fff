// The two download slots: one download at a time each, guarded by the slot's own lock.
//
// Threads: any. The lock is held only for short steps (setting the fields, one chunk's append,
// a cancel); no command ever takes both slots' locks.
#pragma once
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace halvi::orvim {

struct DownloadState {
  std::optional<std::filesystem::path> path;  // none: no download in progress
  std::uint64_t total = 0;                    // announced by the page; 0 means unknown
  std::uint64_t received = 0;                 // bytes appended since the last begin
};

class DownloadSlot {
 public:
  // The slot's state while its lock is held. A holder that leaves by an exception marks the
  // slot poisoned for the rest of the process, as its fields may be half updated.
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    DownloadState& operator*() const { return m_slot->m_state; }
    DownloadState* operator->() const { return &m_slot->m_state; }

   private:
    friend class DownloadSlot;
    explicit Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock);
    DownloadSlot* m_slot;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions_at_entry;
  };

  DownloadSlot() = default;
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;

  // Takes the lock; "state poisoned" once the slot is marked.
  std::expected<Guard, std::string> lock();

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;  // guarded by m_mutex
  DownloadState m_state;    // guarded by m_mutex
};

// The shell's own update and the catalogue's programs; managed application state by type.
struct UpdateSlot : DownloadSlot {};
struct OrvimSlot : DownloadSlot {};

inline constexpr const char* state_poisoned = "state poisoned";
inline constexpr const char* no_download_in_progress = "no download in progress";

}  // namespace halvi::orvim
