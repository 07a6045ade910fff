// Where a bare program name is found. The system's own tools come from their fixed folders
// and the rest from the absolute folders on PATH: never the current folder or the program's
// own folder, which the Windows default search order looks into first.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvi::platform::windows {

struct SearchPlaces {
  std::wstring system_dir;    // GetSystemDirectoryW: cmd, reg, msiexec, PowerShell's folder
  std::wstring windows_dir;   // GetSystemWindowsDirectoryW: explorer.exe
  std::vector<std::wstring> path;  // the entries of PATH, in order
};

SearchPlaces current_search_places();

// The full path of a bare name; a name holding a path separator or a drive colon is returned
// as it is. None when the program is not where it must be.
std::optional<std::wstring> resolve_program(std::wstring_view name, const SearchPlaces& places);

}  // namespace halvi::platform::windows
