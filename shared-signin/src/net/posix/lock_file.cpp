// POSIX steps of the device lock: O_EXCL creation, lstat identity, and a flock on the sign-in
// folder that makes "check the file, then delete or touch it" one step between processes.
#include "net/lock_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/process.hpp"

namespace halvi::signin::lock_file {
namespace {

std::string os_error() { return platform::os_error_text(errno); }

std::chrono::system_clock::time_point written_of(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                         nanoseconds(st.st_mtim.tv_nsec)));
}

LockFileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), written_of(st)};
}

// The folder as found after following links: a folder of the user's own that the world may not
// write (anyone could otherwise replace the lock file under us). A group-writable folder is
// used: with per-user groups, the usual setting, the group is the user alone.
std::expected<void, std::string> check_folder(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return std::unexpected(platform::os_error_text(ENOTDIR));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::string("sign-in folder belongs to another user"));
  if (st.st_mode & S_IWOTH) return std::unexpected(std::string("sign-in folder may be written by other users"));
  return {};
}

// Holds an exclusive flock on the folder while a lock file is checked and changed. Best effort:
// when the folder cannot be opened the step runs unguarded (it would fail anyway).
class FolderGuard {
 public:
  explicit FolderGuard(const std::filesystem::path& dir)
      : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderGuard() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the flock
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  int m_fd;
};

bool still_same(const std::filesystem::path& file, const LockFileIdentity& identity) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && identity_of(st) == identity;
}

// Whether `file` is the file behind the holder's open descriptor.
bool is_own(const std::filesystem::path& file, const OwnLock& lock) {
  struct stat own {}, now {};
  if (lock.handle < 0 || ::fstat(static_cast<int>(lock.handle), &own) != 0) return false;
  return ::lstat(file.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == own.st_dev &&
         now.st_ino == own.st_ino;
}

}  // namespace

std::expected<void, std::string> prepare_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return check_folder(st);
  if (errno != ENOENT) return std::unexpected(os_error());

  // "a/b/" names the folder b: its parent is a, not a/b.
  const auto folder = dir.has_filename() ? dir : dir.parent_path();
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(platform::os_error_text(ec.value()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error());
  // Made by us or by a racing process: check it either way.
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(os_error());
  return check_folder(st);
}

std::expected<std::optional<OwnLock>, std::string> create_new(const std::filesystem::path& file,
                                                              std::string_view content) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<OwnLock>();
    return std::unexpected(os_error());
  }
  [[maybe_unused]] auto written = ::write(fd, content.data(), content.size());  // a failed write is ignored
  // The descriptor stays open while the lock is held: it names our file, whatever the path names.
  return std::optional<OwnLock>(OwnLock{{}, fd});
}

std::expected<Look, std::string> look(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return Look{Look::Kind::missing, {}};
    return Look{Look::Kind::unreadable, {}};
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(std::string("lock file is a symbolic link"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("lock file is not a regular file"));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::string("lock file belongs to another user"));
  return Look{Look::Kind::found, identity_of(st)};
}

bool remove_stale(const std::filesystem::path& dir, const std::filesystem::path& file,
                  const LockFileIdentity& identity) {
  FolderGuard guard(dir);
  if (!still_same(file, identity)) return false;
  return ::unlink(file.c_str()) == 0;
}

void remove_own(const std::filesystem::path& dir, const std::filesystem::path& file, const OwnLock& own) {
  {
    FolderGuard guard(dir);
    if (is_own(file, own)) ::unlink(file.c_str());
  }
  if (own.handle >= 0) ::close(static_cast<int>(own.handle));
}

bool touch_own(const std::filesystem::path& dir, const std::filesystem::path& file, const OwnLock& own) {
  FolderGuard guard(dir);
  return is_own(file, own) && ::futimens(static_cast<int>(own.handle), nullptr) == 0;
}

std::string process_id_text() { return std::to_string(::getpid()); }

}  // namespace halvi::signin::lock_file
