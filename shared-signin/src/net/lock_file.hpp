// Operating-system steps of the device lock (net/device_lock.cpp holds the rules, see
// net/device_lock.hpp). One implementation per platform, picked by CMake
// (posix/lock_file.cpp, windows/lock_file.cpp).
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::signin {

// Identity of a lock file seen by a taker: device, file number and last-write time. File numbers
// are reused at once after a deletion, so the time is part of it: a successor's file is newer.
struct LockFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::chrono::system_clock::time_point written;
  friend bool operator==(const LockFileIdentity&, const LockFileIdentity&) = default;
};

namespace lock_file {

// Makes the folder (and its missing parents; the folder itself private to the user) or checks
// the existing one, symbolic links followed: a folder owned by the current user that the world
// may not write (POSIX; Windows checks only that it is a folder).
std::expected<void, std::string> prepare_folder(const std::filesystem::path& dir);

// What the holder keeps of its own lock file to recognise it later. POSIX: an open descriptor,
// which keeps the file number from being reused while the lock is held (`identity` unused).
// Windows: the file's identity (NTFS file ids are not reused at once), no handle stays open.
struct OwnLock {
  LockFileIdentity identity;
  std::intptr_t handle = -1;
};

// Creates `file` as new and writes `content` (a failed write is ignored). none: it exists.
std::expected<std::optional<OwnLock>, std::string> create_new(const std::filesystem::path& file,
                                                              std::string_view content);

struct Look {
  enum class Kind { missing, found, unreadable } kind = Kind::missing;
  LockFileIdentity identity;  // when found
};
// The existing file's identity and last-write time. An error for a file that must not be
// used (a symbolic link, a folder or other non-regular file, another user's).
std::expected<Look, std::string> look(const std::filesystem::path& file);

// Under the folder's take-over lock: deletes `file` when it is still the stale file `identity`
// (same device, file number and last-write time). true when deleted.
bool remove_stale(const std::filesystem::path& dir, const std::filesystem::path& file,
                  const LockFileIdentity& identity);

// Under the folder's take-over lock: deletes `file` when it is still the holder's own; then lets
// go of what `own` holds.
void remove_own(const std::filesystem::path& dir, const std::filesystem::path& file, const OwnLock& own);

// Under the folder's take-over lock: sets the last-write time to now when `file` is still the
// holder's own. true when touched.
bool touch_own(const std::filesystem::path& dir, const std::filesystem::path& file, const OwnLock& own);

// The current process id in decimal.
std::string process_id_text();

}  // namespace lock_file
}  // namespace halvi::signin
