#include "platform/files.hpp"

#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/windows/file_rules.hpp"
#include "platform/windows/win32.hpp"

namespace halvi::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> failure(DWORD code) { return std::unexpected(os_error_text(static_cast<int>(code))); }

class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(m_handle);
  }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD handle_attributes(HANDLE object, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(object, FileAttributeTagInfo, &info, sizeof info)) return ::GetLastError();
  *attributes = info.FileAttributes;
  return ERROR_SUCCESS;
}

// The path's own attributes, a link not followed. Wine shows a link as a reparse point only
// here, not on the handle it opens, so both are looked at.
DWORD path_attributes(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

// Opens a plain file; a reparse point in its place is opened as itself and refused, never followed.
std::expected<Handle, DWORD> open_plain_file(const fs::path& path, DWORD access, DWORD disposition) {
  if (DWORD refused = windows::file_path_refusal(path)) return std::unexpected(refused);
  if (path_attributes(path) & FILE_ATTRIBUTE_REPARSE_POINT) return std::unexpected(ERROR_CANT_RESOLVE_FILENAME);
  Handle file(::CreateFileW(path.c_str(), access, share_all, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return std::unexpected(::GetLastError());
  const DWORD type = ::GetFileType(file.get());
  DWORD attributes = 0;
  if (type == FILE_TYPE_DISK) {
    if (DWORD error = handle_attributes(file.get(), &attributes)) return std::unexpected(error);
  }
  if (DWORD refused = windows::file_refusal(type, attributes)) return std::unexpected(refused);
  return file;
}

// Creates the folder and the missing ones above it; an existing folder is accepted.
DWORD create_folders(const fs::path& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_SUCCESS;
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (DWORD error = create_folders(parent)) return error;
  }
  if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_SUCCESS;
}

std::expected<std::vector<std::byte>, DWORD> token_information(HANDLE token, TOKEN_INFORMATION_CLASS which) {
  DWORD size = 0;
  ::GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (!::GetTokenInformation(token, which, buffer.data(), size, &size)) return std::unexpected(::GetLastError());
  return buffer;
}

// The owner is this user, or the token's default owner: an elevated administrator's new files
// belong to the Administrators group.
std::expected<bool, DWORD> owned_by_this_user(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (DWORD error = ::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                      nullptr, &descriptor))
    return std::unexpected(error);
  std::unique_ptr<void, decltype(&::LocalFree)> release(descriptor, &::LocalFree);
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return std::unexpected(::GetLastError());
  Handle token(raw_token);
  auto user = token_information(token.get(), TokenUser);
  if (!user) return std::unexpected(user.error());
  auto default_owner = token_information(token.get(), TokenOwner);
  if (!default_owner) return std::unexpected(default_owner.error());
  return ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid) ||
         ::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner->data())->Owner);
}

}  // namespace

std::expected<fs::path, std::string> prepare_private_folder(const fs::path& parent, const fs::path& name) {
  if (DWORD error = create_folders(parent)) return failure(error);
  const fs::path folder = parent / name;
  if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return failure(error);
  }
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(::GetLastError());
  Handle handle(::CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return failure(::GetLastError());
  DWORD opened = 0;
  if (DWORD error = handle_attributes(handle.get(), &opened)) return failure(error);
  auto owned = owned_by_this_user(handle.get());
  if (!owned) return failure(owned.error());
  if (DWORD refused = windows::folder_refusal(attributes | opened, *owned)) return failure(refused);
  return folder;
}

std::expected<void, std::string> create_empty_file(const fs::path& path) {
  // Opened without truncating, so that nothing but a checked plain file is ever emptied.
  auto file = open_plain_file(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (!file) return failure(file.error());
  if (!::SetEndOfFile(file->get())) return failure(::GetLastError());
  return {};
}

std::expected<void, std::string> append_to_file(const fs::path& path, std::string_view bytes) {
  auto file = open_plain_file(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING);
  if (!file) return failure(file.error());
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file->get(), bytes.data(), want, &written, nullptr)) return failure(::GetLastError());
    if (written == 0) return std::unexpected("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  auto file = open_plain_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file->get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, std::string> make_owner_executable(const fs::path& path) {
  auto file = open_plain_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (!file) return failure(file.error());
  return {};
}

void delete_file(const fs::path& path) {
  // The handle that passed the checks is the one that deletes: nothing can be swapped in between.
  auto file = open_plain_file(path, DELETE, OPEN_EXISTING);
  if (!file) return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file->get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace halvi::platform
