// Small text rules shared by the sign-in library (and its callers): UTF-8 validity and
// trimming of Unicode White_Space. Bytes that are not UTF-8 are never trimmed.
#pragma once
#include <string_view>

namespace halvi::signin {

bool is_valid_utf8(std::string_view text);

// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace halvi::signin
