// Text helpers shared by the catalogue and remote-desktop commands: UTF-8 repair, ASCII
// lower-casing, white-space trimming.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace halvi::orvim {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text for the page (U+FFFD for what is not valid UTF-8).
std::string path_text(const std::filesystem::path& path);

std::string ascii_lower(std::string_view text);

// Removes Unicode white space at both ends (the text must be valid UTF-8).
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t scalar_count(std::string_view text);

}  // namespace halvi::orvim
