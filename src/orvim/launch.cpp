#include "orvim/launch.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "framework/answer.hpp"
#include "framework/args.hpp"
#include "text/strings.hpp"
#include "text/utf8.hpp"
#include "platform/system.hpp"
#include "platform/process.hpp"

namespace halvi::orvim {

namespace fs = std::filesystem;

namespace {

// Lower-casing for the name test. Of all Unicode case mappings only ASCII's and that of
// U+0130 (capital I with dot, which becomes "i" and a combining dot) can produce the Latin
// letters of the maker's name; the Persian name has no case.
std::string lower_for_name_test(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      ++i;
    } else {
      char c = text[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

bool names_the_maker(std::string_view path) {
  std::string lower = lower_for_name_test(path);
  return lower.find("halvi") != std::string::npos || lower.find("\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C") != std::string::npos;
}

bool before_in_code_point_order(const fs::path& a, const fs::path& b) {
  return code_point_less<fs::path::value_type>(a.native(), b.native());
}

}  // namespace

template <class Unit>
bool code_point_less(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  const auto rank = [](Unit unit) -> std::uint32_t {
    const std::uint32_t u = static_cast<std::make_unsigned_t<Unit>>(unit);
    if constexpr (sizeof(Unit) == 2) {
      if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
      if (u >= 0xE000) return u - 0x800;
    }
    return u;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](Unit x, Unit y) { return rank(x) < rank(y); });
}
template bool code_point_less<char>(std::string_view, std::string_view);
template bool code_point_less<char16_t>(std::u16string_view, std::u16string_view);
template bool code_point_less<wchar_t>(std::wstring_view, std::wstring_view);

std::optional<fs::path> next_app_exe_candidate(fs::directory_iterator& listing) {
  const fs::directory_iterator end;
  while (listing != end) {
    fs::path entry = listing->path();
    std::error_code ec;
    listing.increment(ec);
    if (ec) listing = end;  // a listing that fails to advance is exhausted
    std::string name = text::ascii_lower(platform::path_text(entry.filename()));
    if (name.ends_with(".exe") && !name.starts_with("unins")) return entry;
  }
  return std::nullopt;
}

std::expected<void, std::string> launch_program(const std::string& path) {
  std::string_view target = path;
  while (!target.empty() && target.front() == '"') target.remove_prefix(1);
  while (!target.empty() && target.back() == '"') target.remove_suffix(1);
  if (!names_the_maker(target)) return std::unexpected("not a Halvi program");
  // A NUL would make the system read a shorter path than the one the name test passed.
  if (target.find('\0') != std::string_view::npos) return std::unexpected("not installed");
  const fs::path target_path = platform::path_from_utf8(target);
  std::error_code ec;
  fs::file_status status = fs::status(target_path, ec);
  if (ec || !fs::exists(status)) return std::unexpected("not installed");
  std::string chosen(target);
  if (fs::is_directory(status)) {
    fs::directory_iterator listing(target_path, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec.value()));
    // The entries' real paths: a name that is no valid Unicode is started as it is, not as text.
    std::vector<fs::path> programs;
    while (auto candidate = next_app_exe_candidate(listing)) programs.push_back(std::move(*candidate));
    if (programs.empty()) return std::unexpected("no program in this folder");
    chosen = platform::path_to_utf8(*std::min_element(programs.begin(), programs.end(), before_in_code_point_order));
  }
  return platform::start_detached("explorer.exe", {chosen});
}

void halvi_orvim_launch(framework::Invocation& inv) {
  framework::answer(inv.reply, [&]() -> std::expected<void, std::string> {
    auto path = framework::arg_text(inv, "path");
    if (!path) return std::unexpected(path.error());
    return launch_program(*path);
  });
}

}  // namespace halvi::orvim
