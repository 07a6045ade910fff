// The files of the two download folders. Errors are the OS error texts. POSIX calls: a folder of
// someone else, or a symbolic link in place of a folder or file, is refused, so that nothing
// outside the download folders is ever written.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::orvim {

inline constexpr const char* update_folder_name = "halvi-update";
inline constexpr const char* orvim_folder_name = "halvi-orvim";

// Creates `temp`/`name` (and missing folders above it); the folder itself gets mode 0700. An
// existing folder is accepted when it is a real folder owned by this user.
std::expected<std::filesystem::path, std::string> prepare_download_folder(const std::filesystem::path& temp,
                                                                          std::string_view name);

// Creates the file, or empties it when present, and closes it again.
std::expected<void, std::string> create_empty_file(const std::filesystem::path& path);

// Appends all bytes to an existing file (a missing file is not created).
std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// The size of a regular file as the file system reports it; none when it cannot be read.
std::optional<std::uint64_t> download_file_size(const std::filesystem::path& path);

// Adds the owner's execute bit.
std::expected<void, std::string> make_owner_executable(const std::filesystem::path& path);

// Deletes the file; failures are ignored.
void delete_file(const std::filesystem::path& path);

}  // namespace halvi::orvim
