// The device lock: the file "device.lock" in the sign-in folder serialises sign-in work between
// processes (and between threads of one process). Creating the file as new is the atomic step;
// the file holds the holder's process id and a line feed, and only its existence and last-write
// time count. A holder that died leaves the file behind: once it is more than 20 s old the next
// taker deletes it and takes the lock.
//
// A holder that makes HTTP calls calls `touch()` before each one, so a lock legitimately held
// across two calls (up to about 32 s) never looks stale. Every change to an existing lock file
// (touching, deleting a stale one, deleting one's own on release) first checks, under a
// short-lived lock of the folder, that the file is still the one it means (for a stale file:
// same device, file number and last-write time; for one's own: the file the holder created,
// whose number cannot be reused while the holder keeps its descriptor): a taker never deletes
// a lock that another process has just created, and a holder never deletes a successor's lock.
//
// Blocks the calling thread. Never logs.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "net/lock_file.hpp"

namespace halvi::signin {

struct LockFailure {
  enum class Kind { TimedOut, IoError };
  Kind kind;
  std::string error_text;  // IoError: the operating system's text (or why the folder is refused)
};

// A lock file last written at `written` is stale at `now` when it is not in the future and
// strictly more than 20 s old (exactly 20 s is not stale; a future time never is).
bool lock_file_is_stale(std::chrono::system_clock::time_point written, std::chrono::system_clock::time_point now);

inline constexpr const char* lock_file_name = "device.lock";

// The guard of the lock file: movable, not copyable; ending it deletes the file if it is still ours.
class DeviceLock {
 public:
  // Creates `dir` when missing (mode 0700, with missing parents) and takes the lock, polling
  // every 40 ms until `timeout` has passed (zero still makes one attempt). A folder given as a
  // symbolic link is followed. IoError at once when the folder cannot be made, is not a folder,
  // belongs to another user or every user may write it, when the lock file is a symbolic link,
  // no regular file or another user's, or cannot be created.
  static std::expected<DeviceLock, LockFailure> acquire(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds timeout);

  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();  // drop: deletes the file when armed and still ours

  // Sets the lock file's last-write time to now. false when the file is no longer ours (it was
  // taken over after looking stale) or cannot be touched; the caller may go on either way.
  bool touch();

  const std::filesystem::path& lock_path() const { return m_path; }
  bool armed() const { return m_armed; }

 private:
  DeviceLock(std::filesystem::path dir, std::filesystem::path path, lock_file::OwnLock own);
  void drop();

  std::filesystem::path m_dir;
  std::filesystem::path m_path;
  lock_file::OwnLock m_own;
  bool m_armed = false;
};

}  // namespace halvi::signin
