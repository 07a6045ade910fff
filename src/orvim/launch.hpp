// Starting one of the maker's programs from a file path or from its install folder, through
// "explorer.exe", without waiting for it.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::orvim {

// Code-point order of two names in UTF-8 or UTF-16 units (what a folder's names are in): UTF-8
// bytes compare in that order as they are; UTF-16 units do once the surrogates, which stand for
// code points above U+FFFF, are put above the units U+E000-U+FFFF. ("Tool.exe" before "app.exe".)
template <class Unit>
bool code_point_less(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b);

// The next entry of the listing whose lower-cased name ends in ".exe" and does not start with
// "unins"; none once the listing is exhausted.
std::optional<std::filesystem::path> next_app_exe_candidate(std::filesystem::directory_iterator& listing);

// The launch steps for the page's "path": name test, existence, program choice in a folder,
// then "explorer.exe" with the chosen path. Runs on the calling thread; does not wait.
std::expected<void, std::string> launch_program(const std::string& path);

// Command entry point (answered at once).
void halvi_orvim_launch(framework::Invocation& inv);

}  // namespace halvi::orvim
