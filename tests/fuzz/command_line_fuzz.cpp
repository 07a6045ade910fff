// A Windows child's command line: the quoted arguments split back into the same list by the
// rules that Windows (CommandLineToArgvW) and the C runtime read them with.
#include "fuzz.hpp"
#include "platform/windows/command_line.hpp"

namespace halvi::fuzz {
namespace {
namespace hw = platform::windows;

// The splitting rules: blanks (space, tab) end an argument outside quotes; 2n backslashes and
// a quote are n backslashes and a quote that opens or closes; 2n+1 backslashes and a quote are
// n backslashes and a literal quote; backslashes before anything else are themselves.
std::vector<std::wstring> split(std::wstring_view line) {
  std::vector<std::wstring> out;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == line.size()) return out;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes: a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, L'\\');
        if (i < line.size() && backslashes == 0) arg += line[i++];
      }
    }
    out.push_back(std::move(arg));
  }
}

// The input as an argument list: \x01 separates arguments, other bytes are characters (a byte
// above 0x7F stands for a character above U+00FF, so that wide characters occur too).
std::vector<std::wstring> arguments(std::string_view input) {
  std::vector<std::wstring> args(1);
  for (unsigned char c : input) {
    if (c == 1) args.emplace_back();
    else args.back() += c < 0x80 ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0x100 + c * 97);
  }
  return args;
}

}  // namespace

std::vector<std::string> seeds() {
  return {"plain", "", "two words\x01tab\there", "say \"hi\"", "C:\\dir\\\x01" "C:\\my dir\\", "a\\\"b\x01\x01x",
          "a&b\x01x|y\x01<in\x01>out\x01^\x01%PATH%", "/C\x01start\x01\x01" "C:\\Temp\\halvi orvim\\Setup.exe\x01/S",
          "\\\\\\\"\\", "\"\"\x01\"", "\n\x0B\xC3\xBC"};
}

std::vector<std::string> tokens() { return {"\"", "\\", "\\\\", "\\\"", "\"\"", " ", "\t", "\x01", "&", "%", "^"}; }

void check(std::string_view input) {
  const auto args = arguments(input);
  const std::wstring program = L"C:\\Program Files\\Halvi\\engine.exe";
  const auto line = hw::join_command_line(program, args);
  auto read = split(line);
  require(!read.empty() && read.front() == program, "the program is the first word");
  read.erase(read.begin());
  require(read == args, "the arguments split back into the same list");
  for (const auto& a : args) {
    const auto quoted = hw::quote_argument(a);
    require(split(quoted) == std::vector<std::wstring>{a}, "one quoted argument splits back into itself");
  }
  (void)hw::unsafe_for_cmd(args);
}

}  // namespace halvi::fuzz
