/*
 * Takes, holds and gives back the device lock on top of the platform steps in lock_file. Taking it
 * is a loop of creating the file, looking at the one in the way, deleting that if stale, and
 * otherwise sleeping until the time-out. Success moves the created file's identity into a
 * DeviceLock, and whichever guard is armed deletes that file when it ends.
 */
#include "net/device_lock.hpp"

#include <thread>
#include <utility>


namespace halvi::signin {

bool lock_file_is_stale(std::chrono::system_clock::time_point written, std::chrono::system_clock::time_point now) {
  return written <= now && now - written > std::chrono::seconds(20);
}

std::expected<DeviceLock, LockFailure> DeviceLock::acquire(const std::filesystem::path& dir,
                                                           std::chrono::milliseconds timeout) {
  auto io_error = [](std::string text) { return std::unexpected(LockFailure{LockFailure::Kind::IoError, std::move(text)}); };
  if (auto ready = lock_file::prepare_folder(dir); !ready) return io_error(ready.error());

  const auto path = dir / lock_file_name;
  const auto started = std::chrono::steady_clock::now();
  const std::string content = lock_file::process_id_text() + "\n";
  for (;;) {
    auto created = lock_file::create_new(path, content);
    if (!created) return io_error(created.error());
    if (*created) return DeviceLock(dir, path, **created);

    auto seen = lock_file::look(path);
    if (!seen) return io_error(seen.error());
    // Gone between the two steps: the lock was just released, try again at once.
    if (seen->kind == lock_file::Look::Kind::missing) continue;
    // Age is measured on the system clock because file times are; the time-out uses the steady
    // clock, which clock changes do not move. An unreadable file is not an error: it falls through
    // to the wait below.
    if (seen->kind == lock_file::Look::Kind::found &&
        lock_file_is_stale(seen->identity.written, std::chrono::system_clock::now())) {
      // Try again at once only when the stale file is really gone; a deletion that fails must
      // not turn into a busy loop.
      if (lock_file::remove_stale(dir, path, seen->identity)) continue;
    }
    // Checked after the attempt, so a timeout of 100 ms tries at about 0, 40, 80 and 120 ms, and
    // only then fails.
    if (std::chrono::steady_clock::now() - started >= timeout)
      return std::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

DeviceLock::DeviceLock(std::filesystem::path dir, std::filesystem::path path, lock_file::OwnLock own)
    : m_dir(std::move(dir)), m_path(std::move(path)), m_own(own), m_armed(true) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_dir(std::move(other.m_dir)),
      m_path(std::move(other.m_path)),
      m_own(std::exchange(other.m_own, lock_file::OwnLock{})),
      m_armed(std::exchange(other.m_armed, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    // Our own lock must go first; overwriting the members would leave its file behind and its
    // descriptor open.
    drop();
    m_dir = std::move(other.m_dir);
    m_path = std::move(other.m_path);
    m_own = std::exchange(other.m_own, lock_file::OwnLock{});
    m_armed = std::exchange(other.m_armed, false);
  }
  return *this;
}

DeviceLock::~DeviceLock() { drop(); }

void DeviceLock::drop() {
  if (!m_armed) return;
  lock_file::remove_own(m_dir, m_path, m_own);  // a failure is ignored
  // remove_own has closed the descriptor, so its number must not be used again.
  m_own = lock_file::OwnLock{};
  m_armed = false;
}

bool DeviceLock::touch() { return m_armed && lock_file::touch_own(m_dir, m_path, m_own); }

}  // namespace halvi::signin
