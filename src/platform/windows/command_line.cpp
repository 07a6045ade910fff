#include "platform/windows/command_line.hpp"

#include <algorithm>

namespace halvi::platform::windows {

namespace {
constexpr std::wstring_view needs_quotes = L" \t\n\v\"&|<>^%";
constexpr std::wstring_view cmd_syntax = L"&|<>^";

std::wstring ascii_lower(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

bool ends_with(std::wstring_view s, std::wstring_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// cmd.exe toggles its quoted state at every double quote; outside quotes the syntax characters
// act. A backslash does not escape a quote for it.
bool syntax_outside_quotes(std::wstring_view text) {
  bool quoted = false;
  for (wchar_t c : text) {
    if (c == L'"') quoted = !quoted;
    else if (!quoted && cmd_syntax.find(c) != std::wstring_view::npos) return true;
  }
  return false;
}

std::wstring_view trim_left(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  return s;
}
}  // namespace

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(needs_quotes) == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: double them there.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
  return out;
}

std::wstring join_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring line = L"\"";
  line += program;
  line += L'"';
  for (const auto& a : args) {
    line += L' ';
    line += quote_argument(a);
  }
  return line;
}

bool reads_line_as_cmd(std::wstring_view program_path) {
  const auto slash = program_path.find_last_of(L"\\/");
  const std::wstring name =
      ascii_lower(slash == std::wstring_view::npos ? program_path : program_path.substr(slash + 1));
  return name == L"cmd.exe" || name == L"cmd" || ends_with(name, L".bat") ||
         ends_with(name, L".cmd");
}

bool unsafe_for_cmd(const std::vector<std::wstring>& args) {
  std::wstring tail;
  std::size_t percents = 0;
  for (const auto& a : args) {
    if (a.find_first_of(L"\r\n") != std::wstring::npos) return true;
    percents += static_cast<std::size_t>(std::count(a.begin(), a.end(), L'%'));
    tail += L' ';
    tail += quote_argument(a);
  }
  // cmd.exe expands %name% inside quotes too; a single % cannot form a pair.
  if (percents >= 2 || syntax_outside_quotes(tail)) return true;
  // "cmd /C "..."" may drop the first and the last quote of the command before reading it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring flag = ascii_lower(args[i]);
    if (flag != L"/c" && flag != L"/k") continue;
    std::wstring rest;
    for (std::size_t j = i + 1; j < args.size(); ++j) rest += L' ' + quote_argument(args[j]);
    std::wstring_view command = trim_left(rest);
    if (command.empty() || command.front() != L'"') return false;
    std::wstring stripped(command.substr(1));
    if (const auto last = stripped.find_last_of(L'"'); last != std::wstring::npos)
      stripped.erase(last, 1);
    return syntax_outside_quotes(stripped);
  }
  return false;
}

}  // namespace halvi::platform::windows
