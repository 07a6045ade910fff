// The command-line builder: what it writes, that Windows splits it back into the same list,
// and that a line for cmd.exe never carries syntax the caller did not mean.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "support.hpp"

#include <shellapi.h>  // after windows.h, which support.hpp brings

namespace halvi::platform::windows {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
  int n = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::wstring> out;
  for (int i = 1; argv && i < n; ++i) out.emplace_back(argv[i]);
  ::LocalFree(argv);
  return out;
}

TEST(QuoteArgument, WritesTheWindowsForm) {
  struct Case {
    std::wstring in, out;
  };
  const std::vector<Case> cases = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir\\", L"C:\\dir\\"},                      // backslashes alone stay as they are
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},          // doubled before the closing quote
      {L"a\\\"b", L"\"a\\\\\\\"b\""},                    // and before an escaped quote
      {L"a&b", L"\"a&b\""},                              // cmd.exe syntax is quoted too
      {L"x|y", L"\"x|y\""}, {L"<in", L"\"<in\""}, {L">out", L"\">out\""},
      {L"^", L"\"^\""}, {L"%PATH%", L"\"%PATH%\""},
      {L"/S", L"/S"}, {L"ünï路", L"ünï路"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.in), c.out) << test::u8(c.in);
}

TEST(JoinCommandLine, QuotesTheProgramAndJoinsWithSpaces) {
  EXPECT_EQ(join_command_line(L"C:\\Windows\\system32\\cmd.exe",
                              {L"/C", L"start", L"", L"C:\\Temp\\halvi orvim\\Setup.exe", L"/S"}),
            L"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" \"C:\\Temp\\halvi orvim\\Setup.exe\" /S");
}

// Random lists of the characters that the quoting rules care about split back exactly.
TEST(JoinCommandLine, RoundTripsThroughCommandLineToArgvW) {
  const std::vector<std::wstring> pieces = {
      L" ", L"\t", L"\"", L"\\", L"\\\\", L"\\\"", L"&", L"|", L"<", L">", L"^", L"%", L"a", L"Z",
      L"/", L"-", L"=", L"\n", L"\v", L"ü", L"路", L"\U0001F600", L"\"\"", L"'"};
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<std::size_t> count(0, 7), length(0, 10),
      piece(0, pieces.size() - 1);
  for (int round = 0; round < 100000; ++round) {
    std::vector<std::wstring> args(count(rng));
    for (auto& a : args) {
      const std::size_t n = length(rng);
      for (std::size_t i = 0; i < n; ++i) a += pieces[piece(rng)];
    }
    const std::wstring line = join_command_line(L"C:\\Program Files\\Halvi\\p.exe", args);
    ASSERT_EQ(split(line), args) << "round " << round << ": " << test::u8(line);
  }
}

TEST(UnsafeForCmd, FindsSyntaxThatCmdWouldRead) {
  struct Case {
    std::vector<std::wstring> args;
    bool unsafe;
  };
  const std::vector<Case> cases = {
      // the installer lines, also on folders with spaces and "&"
      {{L"/C", L"start", L"", L"/wait", L"C:\\Users\\A&B\\Temp\\halvi-orvim\\Setup.exe", L"/S"}, false},
      {{L"/C", L"start", L"", L"/wait", L"msiexec", L"/i", L"C:\\T e\\x.msi", L"/qn"}, false},
      {{L"/C", L"start", L"", L"C:\\Temp\\halvi-update\\Setup.exe", L"/S", L"/UPDATE", L"/R"}, false},
      {{L"/C", L"C:\\x.exe", L"a&b"}, false},                // quoted, so plain text for cmd
      {{L"/C", L"C:\\x.exe", L"100%"}, false},               // a single % cannot expand
      // a quote inside an argument ends cmd's quoted run early
      {{L"/C", L"C:\\x.exe", L"a\"&calc"}, true},
      {{L"/C", L"C:\\x.exe", L"a\" | calc \""}, true},
      // cmd strips the outer quotes of "/C "...": the & would stand outside then
      {{L"/C", L"C:\\my dir\\x.exe", L"a&b"}, true},
      {{L"/C", L"C:\\my dir\\x.exe", L"plain"}, false},
      {{L"/c", L"C:\\ab dir\\x.exe"}, false},
      {{L"/c", L"C:\\a&b dir\\x.exe"}, true},             // "&" between the quotes: stripped too
      // expansion and line breaks
      {{L"/C", L"C:\\x.exe", L"%COMSPEC%"}, true},
      {{L"/C", L"C:\\x.exe", L"50%", L"60%"}, true},
      {{L"/C", L"C:\\x.exe", L"line\nbreak"}, true},
      {{L"/C", L"C:\\x.exe", L"cr\rhere"}, true},
  };
  for (const auto& c : cases) {
    std::wstring shown;
    for (const auto& a : c.args) shown += L"[" + a + L"]";
    EXPECT_EQ(unsafe_for_cmd(c.args), c.unsafe) << test::u8(shown);
  }
}

TEST(ReadsLineAsCmd, CmdAndBatchFiles) {
  EXPECT_TRUE(reads_line_as_cmd(L"C:\\Windows\\System32\\CMD.EXE"));
  EXPECT_TRUE(reads_line_as_cmd(L"C:\\tools\\setup.bat"));
  EXPECT_TRUE(reads_line_as_cmd(L"C:\\tools\\Run.Cmd"));
  EXPECT_FALSE(reads_line_as_cmd(L"C:\\tools\\cmd.exe.txt"));
  EXPECT_FALSE(reads_line_as_cmd(L"C:\\Windows\\System32\\reg.exe"));
}

// What a real child receives: the C runtime's split and CommandLineToArgvW's, both equal to
// what was sent.
TEST(ChildArguments, ArriveUnchanged) {
  const std::vector<std::string> args = {
      "", "two words", "tab\there", "say \"hi\"", "C:\\my dir\\", "a\\\"b", "a&b|c<d>e^f",
      "%PATH%", "ünï 路径 \xF0\x9F\x98\x80", "\\\\server\\share\\", "\"", "\\"};
  auto run = run_capture(test::u8(test::helper_path()), [&] {
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }(), {.no_console_window = true});
  ASSERT_TRUE(run) << run.error();
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(run->out, expected + "\n" + expected);
}

// Through cmd.exe: a metacharacter inside an argument reaches the program as text and starts
// nothing; a line that cmd would read otherwise is refused before anything starts.
TEST(ChildArguments, ThroughCmdStayText) {
  test::TempFolder plain(L"halvi-cmd");
  const auto helper = plain.path() / L"echo.exe";
  std::filesystem::copy_file(test::helper_path(), helper);
  auto run = run_capture("cmd", {"/C", test::u8(helper), "args", "x&echo INJECTED", "a|b", "<c>"},
                         {.no_console_window = true});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out.find("INJECTED\r\n"), std::string::npos) << run->out;
  EXPECT_EQ(run->out.substr(0, run->out.find('\n')),
            std::string("x&echo INJECTED") + '\0' + "a|b" + '\0' + "<c>" + '\0');

  const std::string marker = test::u8(plain.path() / L"made-by-cmd.txt");
  struct Refused {
    std::vector<std::string> args;
  };
  const std::vector<Refused> refused = {
      {{"/C", test::u8(helper), "args", "a\"&echo x>" + marker + "&rem"}},
      {{"/C", test::u8(helper), "args", "%COMSPEC%", "%PATH%"}},
  };
  for (const auto& r : refused) {
    auto result = run_capture("cmd", r.args, {.no_console_window = true});
    ASSERT_FALSE(result) << r.args.back();
    EXPECT_EQ(result.error(), os_error_text(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(std::filesystem::exists(test::from_u8(marker)));
}

}  // namespace
}  // namespace halvi::platform::windows
