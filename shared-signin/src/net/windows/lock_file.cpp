// Windows steps of the device lock: CREATE_NEW creation ("already exists" is ERROR_FILE_EXISTS
// or ERROR_ALREADY_EXISTS), the volume serial, file index and last-write time as a file's
// identity, and every deletion made through the one handle that checked the file, so no other
// file can take its place between the check and the deletion. No folder lock is needed.
#include "net/lock_file.hpp"

#include <atomic>
#include <cstring>
#include <system_error>

#include "platform/process.hpp"
#include "platform/windows/win32.hpp"

namespace halvi::signin::lock_file {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string os_error() { return platform::os_error_text(static_cast<int>(::GetLastError())); }

class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (ok()) ::CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opens the name itself: a symbolic link or junction is not followed.
File open_existing(const std::filesystem::path& file, DWORD access) {
  return File(::CreateFileW(file.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::chrono::system_clock::time_point written_of(const FILETIME& ft) {
  using namespace std::chrono;
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                               ft.dwLowDateTime);
  constexpr std::int64_t unix_epoch = 116444736000000000LL;  // 1970-01-01 in 100 ns ticks
  return system_clock::time_point(
      duration_cast<system_clock::duration>(duration<std::int64_t, std::ratio<1, 10000000>>(ticks - unix_epoch)));
}

LockFileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          written_of(info.ftLastWriteTime)};
}

bool is_reparse_point(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The folder as found after following links (a symbolic link or junction to a folder is used).
std::expected<void, std::string> check_folder(const std::filesystem::path& dir) {
  File folder(::CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.ok()) return std::unexpected(os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info)) return std::unexpected(os_error());
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(platform::os_error_text(ERROR_DIRECTORY));
  return {};
}

bool is_plain_file(DWORD attributes) { return !(attributes & FILE_ATTRIBUTE_DIRECTORY); }

// After "access denied" on creation: whether a lock file is there all the same. A lock file
// that another process has deleted while a handle on it is still open refuses every open and
// attribute read with "access denied" until that handle closes, yet still has its folder
// entry. Anything else (an unwritable or unreadable folder, a folder of that name) is no lock
// file to wait for.
bool lock_file_is_there(const std::filesystem::path& file) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return is_plain_file(attributes);
  WIN32_FIND_DATAW entry{};
  HANDLE found = ::FindFirstFileW(file.c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) return false;
  ::FindClose(found);
  return is_plain_file(entry.dwFileAttributes);
}

LockFileIdentity identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return {};
  return identity_of(info);
}

// Takes the file away from its name at once: renamed to a name of its own in the same folder,
// then deleted. A plain delete would leave the name taken (delete pending) while any other
// handle on the file is open, such as a live holder's.
bool retire(HANDLE h, const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = file.filename().wstring() + L".retired-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++);
  const std::wstring target = (file.parent_path() / name).wstring();
  std::string buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  const bool renamed = ::SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
  FILE_DISPOSITION_INFO remove{TRUE};
  const bool deleted = ::SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove) != 0;
  return renamed || deleted;
}

// Whether the path still names the file behind the holder's handle.
bool is_own(const std::filesystem::path& file, HANDLE own) {
  File now = open_existing(file, FILE_READ_ATTRIBUTES);
  if (!now.ok()) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return ::GetFileInformationByHandle(now.get(), &a) && ::GetFileInformationByHandle(own, &b) &&
         !(a.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
constexpr std::intptr_t no_handle = -1;

}  // namespace

std::expected<void, std::string> prepare_folder(const std::filesystem::path& dir) {
  if (::GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES) return check_folder(dir);
  const DWORD missing = ::GetLastError();
  if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND)
    return std::unexpected(platform::os_error_text(static_cast<int>(missing)));
  const auto folder = dir.has_filename() ? dir : dir.parent_path();
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(platform::os_error_text(ec.value()));
  }
  // The folder inherits the permissions of the per-user folder it is made in.
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected(os_error());
  return check_folder(dir);  // made by us or by a racing process: check it either way
}

std::expected<std::optional<OwnLock>, std::string> create_new(const std::filesystem::path& file,
                                                              std::string_view content) {
  // The handle stays open while the lock is held, so that its file index cannot go to another
  // file (Wine's indexes are Linux inode numbers, reused at once). It takes no delete access
  // and shares everything: others may read the file, and delete it once it looks stale.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::optional<OwnLock>();
    if (error == ERROR_ACCESS_DENIED && lock_file_is_there(file)) return std::optional<OwnLock>();
    return std::unexpected(platform::os_error_text(static_cast<int>(error)));
  }
  DWORD written = 0;
  (void)::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return std::optional<OwnLock>(OwnLock{identity_of(h), reinterpret_cast<std::intptr_t>(h)});
}

std::expected<Look, std::string> look(const std::filesystem::path& file) {
  File f = open_existing(file, FILE_READ_ATTRIBUTES);
  if (!f.ok()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Look{Look::Kind::missing, {}};
    return Look{Look::Kind::unreadable, {}};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(f.get(), &info)) return Look{Look::Kind::unreadable, {}};
  if (is_reparse_point(info.dwFileAttributes)) return std::unexpected(std::string("lock file is a symbolic link"));
  if (!is_plain_file(info.dwFileAttributes)) return std::unexpected(std::string("lock file is not a regular file"));
  return Look{Look::Kind::found, identity_of(info)};
}

bool remove_stale(const std::filesystem::path&, const std::filesystem::path& file,
                  const LockFileIdentity& identity) {
  File f = open_existing(file, DELETE | FILE_READ_ATTRIBUTES);
  if (!f.ok()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(f.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      identity_of(info) != identity)
    return false;
  return retire(f.get(), file);
}

void remove_own(const std::filesystem::path&, const std::filesystem::path& file, const OwnLock& own) {
  if (own.handle == no_handle) return;
  // Our open handle keeps our file's index from going to another file, so a file at the path
  // with that index is ours, never a successor's.
  File f = open_existing(file, DELETE | FILE_READ_ATTRIBUTES);
  if (f.ok() && is_own(file, as_handle(own.handle))) retire(f.get(), file);
  ::CloseHandle(as_handle(own.handle));
}

bool touch_own(const std::filesystem::path&, const std::filesystem::path& file, const OwnLock& own) {
  if (own.handle == no_handle || !is_own(file, as_handle(own.handle))) return false;
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  return ::SetFileTime(as_handle(own.handle), nullptr, nullptr, &now) != 0;
}

std::string process_id_text() { return std::to_string(::GetCurrentProcessId()); }

}  // namespace halvi::signin::lock_file
