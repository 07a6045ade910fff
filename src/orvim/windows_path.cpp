#include "orvim/windows_path.hpp"

namespace halvi::orvim {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of the drive ("C:") or share ("\\server\share") prefix.
std::size_t prefix_length(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  if (p.size() >= 3 && is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2])) {
    std::size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < p.size() && !is_separator(p[i])) ++i;
      if (part == 0 && i < p.size()) ++i;  // the separator between server and share
    }
    return i;
  }
  return 0;
}

}  // namespace

std::optional<std::string_view> windows_parent_path(std::string_view path) {
  std::size_t base = prefix_length(path);
  if (base < path.size() && is_separator(path[base])) ++base;  // the root
  std::size_t end = path.size();
  while (end > base && is_separator(path[end - 1])) --end;  // trailing separators
  if (end == base) return std::nullopt;                      // nothing but the prefix and root
  std::size_t last = end;
  while (last > base && !is_separator(path[last - 1])) --last;  // start of the last component
  while (last > base && is_separator(path[last - 1])) --last;   // separators before it
  return path.substr(0, last);
}

}  // namespace halvi::orvim
