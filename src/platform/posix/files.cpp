#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.hpp"

namespace halvi::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::expected<fs::path, std::string> prepare_private_folder(const fs::path& parent, const fs::path& name) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return os_failure(ec.value());
  fs::path folder = parent / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return os_failure(errno);
  // A planted link or another user's folder could point our writes anywhere: refuse both.
  if (S_ISLNK(st.st_mode)) return os_failure(ELOOP);
  if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
  if (st.st_uid != ::geteuid()) return os_failure(EPERM);
  // An older folder of ours may be open to others, who could swap a file before it is run.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return os_failure(errno);
  return folder;
}

std::expected<void, std::string> create_empty_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_failure(errno);
  return {};
}

std::expected<void, std::string> append_to_file(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return os_failure(errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return std::unexpected("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, std::string> make_owner_executable(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return os_failure(ELOOP);
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) return os_failure(errno);
  return {};
}

void delete_file(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace halvi::platform
