// Building a child's command line. Windows hands a child one text, which it splits again
// (CommandLineToArgvW and the C runtime use the same rules); cmd.exe reads the same text with
// rules of its own, so a line meant for it gets a second check.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace halvi::platform::windows {

// One argument as the splitting rules give it back unchanged: as it is when it holds nothing
// special, else in double quotes with backslashes doubled before a quote and quotes escaped.
// Arguments holding & | < > ^ % are quoted as well, so that cmd.exe does not read them as syntax.
std::wstring quote_argument(std::wstring_view arg);

// The program path in quotes (a path cannot hold a double quote), then each quoted argument.
std::wstring join_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// True when the program reads its command line the cmd.exe way: cmd.exe itself, or a batch
// file, which Windows starts through cmd.exe.
bool reads_line_as_cmd(std::wstring_view program_path);

// True when cmd.exe, reading the joined arguments, would see a command separator, a
// redirection or an escape (& | < > ^) outside quotes, a line break, or a %...% pair that it
// would expand. Also tested after /C or /K on the form cmd.exe uses when it strips the outer
// quotes of the command.
bool unsafe_for_cmd(const std::vector<std::wstring>& args);

}  // namespace halvi::platform::windows
