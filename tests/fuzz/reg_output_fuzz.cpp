// The output of "reg query" for the installer's language.
#include <string>

#include "fuzz.hpp"
#include "main/setup.hpp"

namespace halvi::fuzz {

std::vector<std::string> seeds() {
  // 4294967295 is the largest 32-bit unsigned value and 4294967296 the first past it.
  return {"\r\nHKEY_CURRENT_USER\\Software\\Halvi\\Pellor\r\n    Installer Language    REG_SZ    1065\r\n\r\n",
          "Installer Language REG_SZ 1033", "ERROR: The system was unable to find the specified registry key",
          "x +1025", "x 4294967295", "x 4294967296", "x 12\xE2\x80\x80", "x 10\xFF", "", "x -1", "x 0x409"};
}

std::vector<std::string> tokens() { return {" ", "\r\n", "\t", "+", "0", "9", "\xE3\x80\x80", "REG_SZ", "REG_DWORD"}; }

void check(std::string_view input) {
  const std::string text(input);
  // Whatever the input holds, even nothing, the appended 7 is the last word, so this pins the rule
  // that the last word counts.
  require(shell::installer_language_number(text + " 7") == 7u, "a word printed after the output is the number");
  auto number = shell::installer_language_number(input);
  if (!number) return;
  // to_string writes no sign and no leading zeros, yet its digits still occur in spellings such as
  // +1025 or 007.
  require(input.find(std::to_string(*number)) != std::string_view::npos || *number == 0,
          "the number is written in the output");
  (void)shell::boot_language_of_value(*number);
}

}  // namespace halvi::fuzz
