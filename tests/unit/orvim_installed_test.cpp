// The installed-programs query against a fake "powershell", and launching against a fake
// "explorer.exe", both written into a folder put first on PATH.
#include <gtest/gtest.h>

#include "orvim/installed.hpp"
#include "orvim/launch.hpp"
#include "support/orvim_fake_app.hpp"
#include "support/process_fake_programs.hpp"

namespace halvi::orvim {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using Args = std::vector<std::string>;

TEST(InstalledQuery, RunsPowerShellAndParsesWhatItPrints) {
  test::FakePrograms fake;
  const auto out = fake.folder() / "out";
  fake.add("powershell", 1, "cat '" + out.string() + "'; echo 'some warning' >&2");
  struct Case {
    std::string printed;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF[{\"key\":\"K\",\"name\":\"\xD9\xBE\xD9\x84\xD9\x88\xD8\xB1\",\"version\":\"2\",\"location\":\"\",\"icon\":\"C:\\\\Halvi\\\\p.exe,0\"}]\r\n",
       Json::array({{{"key", "K"}, {"name", "\xD9\xBE\xD9\x84\xD9\x88\xD8\xB1"}, {"version", "2"}, {"location", "C:\\Halvi"},
                     {"icon", "C:\\Halvi\\p.exe,0"}}})},
      {"{\"key\":\"A\",\"location\":\"D:\\\\Apps\"}", Json::array({{{"key", "A"}, {"location", "D:\\Apps"}}})},
      {"", Json::array()},
      {"ConvertTo-Json : not recognized", Json::array()},
  };
  for (const auto& c : cases) {
    test::write_file(out, c.printed);
    EXPECT_EQ(list_installed_programs_task(), c.expected) << c.printed;
  }
  EXPECT_EQ(fake.args_of("powershell").value(),
            (Args{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(installed_programs_query)}));

  // The command answers from the blocking pool.
  test::write_file(out, "[]");
  test::ReplyProbe probe;
  auto inv = test::make_invocation("halvi_orvim_installed", nullptr, nullptr, probe);
  halvi_orvim_installed(inv);
  auto answer = probe.wait().value();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json::array());
}

TEST(InstalledQuery, NoPowerShellGivesAnEmptyList) {
  test::FakePrograms only(test::FakePrograms::PathMode::only);
  EXPECT_EQ(list_installed_programs_task(), Json::array());
}

TEST(Launch, ChoosesTheProgramAndHandsItToExplorer) {
  test::FakePrograms fake;
  fake.add("explorer.exe");
  test::TempFolder temp;
  const fs::path root = temp.path();
  auto make = [&](const fs::path& relative) {
    fs::create_directories((root / relative).parent_path());
    test::write_file(root / relative, "");
  };
  for (const char* f : {"Halvi/Tool/unins000.exe", "Halvi/Tool/Uninstall.exe", "Halvi/Tool/viewer.exe",
                        "Halvi/Tool/Tool.exe", "Halvi/Tool/sub/aaa.exe", "Halvi/NoProgram/unins000.exe",
                        "Halvi/NoProgram/readme.txt", "Halvi/NoProgram/sub/inner.exe", "Halvi/Folders/b.exe",
                        "Halvi/Bare/.exe", "HALVI-CAPS/app.EXE", "\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C/p.exe",
                        "HALV\xC4\xB0/p.exe", "Halvi/notes.txt", "Other/Tool.exe", "Halvi/Bytes/b.exe",
                        "Halvi/Bytes/a\xFF.exe"})
    make(f);
  fs::create_directories(root / "Halvi/Folders/A.exe");  // a folder that qualifies by its name
  const std::string r = root.string() + "/";
  struct Case {
    std::string path, answer;  // answer: the path explorer receives, or the error
  };
  const std::vector<Case> cases = {
      {r + "Halvi/Tool", r + "Halvi/Tool/Tool.exe"},
      {"\"" + r + "Halvi/Tool\"", r + "Halvi/Tool/Tool.exe"},
      {"\"\"" + r + "Halvi/Tool/", r + "Halvi/Tool/Tool.exe"},
      {r + "Halvi/NoProgram", "no program in this folder"},
      {r + "Halvi/Folders", r + "Halvi/Folders/A.exe"},
      {r + "Halvi/Bare", r + "Halvi/Bare/.exe"},
      {r + "Halvi/Bytes", r + "Halvi/Bytes/a\xFF.exe"},  // started by its real name, not as text
      {r + "HALVI-CAPS", r + "HALVI-CAPS/app.EXE"},
      {r + "\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C", r + "\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C/p.exe"},
      {r + "HALV\xC4\xB0", r + "HALV\xC4\xB0/p.exe"},
      {r + "Halvi/notes.txt", r + "Halvi/notes.txt"},
      {r + "Halvi/Tool/viewer.exe", r + "Halvi/Tool/viewer.exe"},
      {r + "Other/Tool.exe", "not a Halvi program"},
      {r + "Other", "not a Halvi program"},
      {r + "Halvi/Missing", "not installed"},
      {r + "Other/Tool.exe" + std::string(1, '\0') + "halvi", "not installed"},  // no path holds a NUL
      {"", "not a Halvi program"},
  };
  for (const auto& c : cases) {
    fs::remove(fake.folder() / "explorer.exe.done");
    auto result = launch_program(c.path);
    if (!result) {
      EXPECT_EQ(result.error(), c.answer) << c.path;
      EXPECT_FALSE(fake.ran("explorer.exe")) << c.path;
      continue;
    }
    EXPECT_EQ(fake.args_of("explorer.exe").value(), Args{c.answer}) << c.path;
  }
}

TEST(Launch, NamesSortInCodePointOrder) {
  struct Case {
    std::u16string a, b;
    bool less;
  };
  const std::vector<Case> cases = {
      {u"Tool.exe", u"app.exe", true},
      {u"app.exe", u"Tool.exe", false},
      {u"a.exe", u"a.exe", false},
      {u"a", u"a.exe", true},
      {u"\uFFFD.exe", u"\U0001F600.exe", true},  // U+FFFD before U+1F600, whose first unit is 0xD83D
      {u"\U0001F600.exe", u"\uE000.exe", false},
      {u"\uD7FF.exe", u"\U00010000.exe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(code_point_less<char16_t>(c.a, c.b), c.less) << c.less;
  EXPECT_TRUE(code_point_less<char>("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"));  // UTF-8 as it is
}

TEST(Launch, CommandAnswers) {
  test::TempFolder temp;
  fs::create_directories(temp.path() / "Halvi");
  test::write_file(temp.path() / "Halvi" / "p.exe", "");
  struct Case {
    Json payload;
    bool ok;
    std::string error_part;
  };
  test::FakePrograms only(test::FakePrograms::PathMode::only);  // no "explorer.exe"
  const std::vector<Case> cases = {
      {Json::object(), false, "path"},
      {{{"path", 3}}, false, "path"},
      {{{"path", (temp.path() / "Halvi").string()}}, false, "program not found"},
  };
  for (const auto& c : cases) {
    test::ReplyProbe probe;
    auto inv = test::make_invocation("halvi_orvim_launch", c.payload, nullptr, probe);
    halvi_orvim_launch(inv);
    auto answer = probe.wait().value();
    EXPECT_EQ(answer.ok, c.ok) << c.payload.dump();
    EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
  }
  test::FakePrograms fake;
  fake.add("explorer.exe");
  test::ReplyProbe probe;
  auto inv = test::make_invocation("halvi_orvim_launch", {{"path", (temp.path() / "Halvi").string()}}, nullptr, probe);
  halvi_orvim_launch(inv);
  auto answer = probe.wait().value();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
}

}  // namespace
}  // namespace halvi::orvim
