#include "orvim/installer_name.hpp"

#include "text/strings.hpp"

namespace halvi::orvim {

namespace {
bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}
}  // namespace

std::expected<std::string, std::string> sanitize_installer_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string clean;
  for (char c : name)
    if (allowed(c)) clean += c;
  // No leading dot (no hidden file, no "." or "..") and no trailing one.
  auto first = clean.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected("bad installer name");
  clean = clean.substr(first, clean.find_last_not_of('.') - first + 1);
  if (clean.size() > 128) return std::unexpected("bad installer name");
  std::string lower = text::ascii_lower(clean);
  for (std::string_view ending : {".exe", ".msi", ".appimage", ".deb"})
    if (lower.ends_with(ending)) return clean;
  return std::unexpected("unsupported installer kind");
}

}  // namespace halvi::orvim
