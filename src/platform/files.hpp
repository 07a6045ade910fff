// Files in a private folder that nothing can redirect: the folder and its files are never
// reached through a link (a POSIX symbolic link, a Windows reparse point), and a folder that
// belongs to another user is refused, so that no write lands outside the folder. Windows also
// refuses file names that the system would read as a device ("CON", "NUL", "COM1.exe", ...),
// names that end in a dot or a space (the system would drop them and open another file), and
// paths of MAX_PATH characters or more. Errors are the OS error texts ("... (os error N)").
// Safe to call from any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::platform {

// Creates `parent` (and missing folders above it), then `parent`/`name`, private to this user
// (POSIX mode 0700). An existing folder is accepted when it is a real folder owned by this user
// (POSIX: a mode open to others is closed again). Answers the folder's path.
std::expected<std::filesystem::path, std::string> prepare_private_folder(const std::filesystem::path& parent,
                                                                         const std::filesystem::path& name);

// Creates the file, or empties it when present, and closes it again.
std::expected<void, std::string> create_empty_file(const std::filesystem::path& path);

// Appends all bytes to an existing file (a missing file is not created); "failed to write
// whole buffer" when the system takes none of the rest.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// The size of a plain file as the file system reports it, the link itself never followed;
// none when it cannot be read or the path is not a plain file.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path);

// Lets the owner run the file (POSIX execute bit; Windows has nothing to add).
std::expected<void, std::string> make_owner_executable(const std::filesystem::path& path);

// Deletes the plain file (a link in its place is not followed); failures are ignored.
void delete_file(const std::filesystem::path& path);

}  // namespace halvi::platform
