#include "platform/windows/program_lookup.hpp"

#include "platform/windows/win32.hpp"

namespace halvi::platform::windows {

namespace {
std::wstring ascii_lower(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Absolute: "C:\..." or "\\server\...". Relative PATH entries name the current folder.
bool is_absolute(std::wstring_view dir) {
  if (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) return true;
  return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && dir[0] == dir[1];
}

std::wstring join(std::wstring_view dir, std::wstring_view name) {
  std::wstring out(dir);
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
  out += name;
  return out;
}

std::wstring read_dir(UINT (*get)(LPWSTR, UINT)) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = get(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

UINT system_dir(LPWSTR b, UINT n) { return ::GetSystemDirectoryW(b, n); }
UINT windows_dir(LPWSTR b, UINT n) { return ::GetSystemWindowsDirectoryW(b, n); }
}  // namespace

SearchPlaces current_search_places() {
  SearchPlaces places;
  places.system_dir = read_dir(system_dir);
  places.windows_dir = read_dir(windows_dir);
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n) path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), n));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring entry = path.substr(start, end - start);
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
      entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) places.path.push_back(entry);
    start = end + 1;
  }
  return places;
}

std::optional<std::wstring> resolve_program(std::wstring_view name, const SearchPlaces& places) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of(L"\\/:") != std::wstring_view::npos) return std::wstring(name);

  struct Fixed {
    std::wstring_view name;
    bool in_windows_dir;
    std::wstring_view file;
  };
  static constexpr Fixed fixed[] = {
      {L"cmd", false, L"cmd.exe"},
      {L"reg", false, L"reg.exe"},
      {L"msiexec", false, L"msiexec.exe"},
      {L"powershell", false, L"WindowsPowerShell\\v1.0\\powershell.exe"},
      {L"explorer", true, L"explorer.exe"},
  };
  std::wstring lower = ascii_lower(name);
  const bool has_exe = lower.size() > 4 && lower.ends_with(L".exe");
  const std::wstring stem = has_exe ? lower.substr(0, lower.size() - 4) : lower;
  for (const auto& f : fixed) {
    if (stem != f.name) continue;
    // A system tool missing from its folder is missing: one planted on PATH is not taken.
    const std::wstring& dir = f.in_windows_dir ? places.windows_dir : places.system_dir;
    if (dir.empty()) return std::nullopt;
    std::wstring full = join(dir, f.file);
    if (is_file(full)) return full;
    return std::nullopt;
  }

  // A name without an extension is a program file (.exe, then .com); batch files are run
  // only when named with their extension.
  const bool has_extension = name.find(L'.') != std::wstring_view::npos;
  for (const auto& dir : places.path) {
    if (!is_absolute(dir)) continue;
    if (has_extension) {
      if (std::wstring full = join(dir, name); is_file(full)) return full;
      continue;
    }
    for (std::wstring_view ext : {L".exe", L".com"}) {
      std::wstring full = join(dir, std::wstring(name) + std::wstring(ext));
      if (is_file(full)) return full;
    }
  }
  return std::nullopt;
}

}  // namespace halvi::platform::windows
