// Plain string edits.
#pragma once
#include <string>
#include <string_view>

namespace halvi::text {

// Replaces every occurrence of `from` (not empty), left to right; what is put in is not
// scanned again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace halvi::text
