// Text handed to the JSON library from outside (stored records, reply bodies). Internal to the
// sign-in library.
#pragma once
#include <string_view>

namespace halvi::signin {

// Whether the JSON library reads `text` whole: it skips a leading UTF-8 byte order mark and
// ends its input at the first NUL byte, so "{...}\0junk" would read as "{...}". Neither is
// white space and NUL is nowhere valid in JSON, so text holding either is no JSON value.
inline bool json_library_reads_whole(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
}

}  // namespace halvi::signin
