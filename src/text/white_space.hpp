// Unicode White_Space, the one definition the program uses.
#pragma once
#include <string_view>

namespace halvi::text {

// The White_Space property (unchanged since Unicode 6.3).
bool is_white_space(char32_t c);

// The text without White_Space at either end. Safe on any bytes: an ill-formed sequence is not
// white space, so trimming stops there.
std::string_view trim_white_space(std::string_view text);

// True when every scalar value is White_Space (also for the empty text).
bool is_only_white_space(std::string_view text);

}  // namespace halvi::text
