// The sign-in log: one line on the standard error stream per event, "[halvi-signin] " + text.
// Callers pass fixed texts and report words only: no token, ticket or store error ever reaches
// a line. Safe on any thread; each line is written with one call so lines never interleave.
#pragma once
#include <string_view>

namespace halvi::signin {

inline constexpr std::string_view log_prefix = "[halvi-signin] ";

void log_line(std::string_view text);

}  // namespace halvi::signin
