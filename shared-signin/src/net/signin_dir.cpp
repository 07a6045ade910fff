/*
 * Derives the sign-in folder from environment variables alone, so processes that see the same
 * values arrive at the same path, and reads back the stamp that sign_out_everywhere raises and
 * writes there. An unreadable marker counts as stamp 0, so callers need no error path.
 */
#include "net/signin_dir.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace halvi::signin {

std::filesystem::path signin_dir() {
  if (auto own = platform::get_env_path("HALVI_SIGNIN_DIR"); own && !own->empty()) return *own;
  std::filesystem::path base;
  if (auto runtime = platform::get_env_path("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) base = *runtime;
  else base = platform::temp_dir();

  std::uint32_t h = 0x84222325u;
  if (auto home = platform::get_env("HOME"); home && text::is_valid_utf8(*home)) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of h. HOME
    // "a" gives 0x84222344 after the xor and 0x8601ec8c after the multiplication.
    for (char c : *home) h = (h ^ static_cast<unsigned char>(c)) * 0x1B3u;
  }
  char name[32];
  std::snprintf(name, sizeof name, "halvi-signin-%08x", static_cast<unsigned>(h));
  return base / name;
}

std::int64_t now_unix_ms() {
  const std::int64_t ms = platform::now_unix_ms();
  return ms < 0 ? 0 : ms;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  std::ifstream in(dir / signed_out_marker_name, std::ios::binary);
  if (!in) return 0;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(content)) return 0;
  std::string_view text = text::trim_white_space(content);
  // from_chars takes a "-" but no "+"; after a "+" a digit must follow ("+-5" is no number).
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits followed by other text, such as "12x", parse without an error but stop early, so the
  // end is checked too; a number past 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace halvi::signin
