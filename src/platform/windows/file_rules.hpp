// The Windows rules of the private folders (platform/files.hpp), kept apart from the system
// calls so that each can be checked on its own. Each answers ERROR_SUCCESS or the Win32 error
// code of the refusal.
#pragma once
#include <filesystem>
#include <string_view>

#include "platform/windows/win32.hpp"

namespace halvi::platform::windows {

// True for a name that the system reads as a device wherever it stands: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9 (also with the superscript digits 1, 2 and 3), CONIN$, CONOUT$, in any
// letter case, with any extension and with spaces before it ("nul .txt").
bool is_device_name(std::wstring_view name);

// A path of a file that may be opened: shorter than MAX_PATH (ERROR_FILENAME_EXCED_RANGE), and
// a last component that is no device name and does not end in a dot or a space
// (ERROR_INVALID_NAME).
DWORD file_path_refusal(const std::filesystem::path& path);

// An existing private folder: a folder (ERROR_DIRECTORY), not a reparse point
// (ERROR_CANT_RESOLVE_FILENAME), owned by this user (ERROR_ACCESS_DENIED).
DWORD folder_refusal(DWORD attributes, bool owned_by_this_user);

// An opened file: a file on disk (ERROR_INVALID_NAME for a device), not a folder
// (ERROR_DIRECTORY) and not a reparse point (ERROR_CANT_RESOLVE_FILENAME).
DWORD file_refusal(DWORD file_type, DWORD attributes);

}  // namespace halvi::platform::windows
