// The remote-desktop engine commands: the report parsing, the password rule, the PowerShell
// texts, the engine's places, and the commands against a fake "powershell" and a fake engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "remote/commands.hpp"
#include "platform/system.hpp"
#include "remote/engine.hpp"
#include "support/orvim_fake_app.hpp"
#include "support/process_fake_programs.hpp"

namespace halvi::remote {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using Args = std::vector<std::string>;

const std::string remote_panel = "https://app.halvi.example/app/remote-desktop?standalone=1";
const std::string pellor_panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

TEST(RemoteDesktop, BuildTest) {
  EXPECT_TRUE(is_remote_desktop_build(remote_panel));
  EXPECT_FALSE(is_remote_desktop_build(pellor_panel));
  EXPECT_FALSE(is_remote_desktop_build("https://app.halvi.example/app/Remote-Desktop"));
  EXPECT_FALSE(is_remote_desktop_build(""));
}

TEST(RemoteDesktop, EngineReport) {
  struct Case {
    std::string output;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"engine 2.1 starting\n{\"service\":true,\"id\":123456789,\"installed\":false}",
       {{"service", true}, {"id", 123456789}, {"installed", true}}},
      {"log\r\n{\"service\":true,\"id\":\"x\"}\r\nbye", {{"service", true}, {"id", "x"}, {"installed", true}}},
      {"{\"service\":false,\"id\":5,\"v\":\"1\"}", {{"service", false}, {"id", nullptr}, {"v", "1"}, {"installed", true}}},
      {"{\"service\":\"true\",\"id\":5}", {{"service", "true"}, {"id", nullptr}, {"installed", true}}},
      {"{\"service\":1,\"id\":5}", {{"service", 1}, {"id", nullptr}, {"installed", true}}},
      {"{\"id\":5}", {{"id", nullptr}, {"installed", true}}},
      {"{\"service\":false}", {{"service", false}, {"id", nullptr}, {"installed", true}}},
      {"{\"service\":true}", {{"service", true}, {"installed", true}}},
      {"  \t{\"service\":true,\"id\":7}  ", {{"service", true}, {"id", 7}, {"installed", true}}},
      {"{\"service\":true,\"id\":7} done", {{"id", nullptr}, {"installed", true}}},
      {"{\n  \"service\": true,\n  \"id\": 7\n}", {{"id", nullptr}, {"installed", true}}},
      {"[1,2]\n{\"service\":true,\"id\":1}", {{"service", true}, {"id", 1}, {"installed", true}}},
      {"", {{"id", nullptr}, {"installed", true}}},
      {"usage: engine [--halvi-info]", {{"id", nullptr}, {"installed", true}}},
      {"{\"service\":true,\"id\":1,\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       {{"id", nullptr}, {"installed", true}}},  // too deep
  };
  for (const auto& c : cases) EXPECT_EQ(rd_info_from_report(c.output), c.expected) << c.output;
}

TEST(RemoteDesktop, PasswordRule) {
  const std::string persian8 = "\xD8\xA7\xD8\xA8\xD9\xBE\xD8\xAA\xD8\xAB\xD8\xAC\xDA\x86\xD8\xAD";  // 8 letters, 16 bytes
  std::string three_byte_43, three_byte_42;
  for (int i = 0; i < 43; ++i) three_byte_43 += "\xE2\x82\xAC";  // €
  three_byte_42 = three_byte_43.substr(3);
  struct Case {
    std::string password;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"abcdefgh", true},       {"abcdefg", false},          {persian8, true},
      {persian8.substr(2), false},  // 7 letters
      {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {three_byte_43, false},
      {three_byte_42 + "ab", true},  {"abcd\"efgh", false},          {"abcd'efgh", false},
      {"abcd\xE2\x80\x99" "efgh", true}, {"pass word", true},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(password_passes_rule(c.password), c.passes) << c.password;
}

TEST(RemoteDesktop, PowerShellLiteralsAndCommandTexts) {
  struct Case {
    std::string value, literal;
  };
  const std::vector<Case> cases = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "'it''s'"},
      {"a\xE2\x80\x98" "b\xE2\x80\x99" "c\xE2\x80\x9A" "d\xE2\x80\x9B",
       "'a\xE2\x80\x98\xE2\x80\x98" "b\xE2\x80\x99\xE2\x80\x99" "c\xE2\x80\x9A\xE2\x80\x9A" "d\xE2\x80\x9B\xE2\x80\x9B'"},
      {"\xE2\x80\x9C" "double\xE2\x80\x9D", "'\xE2\x80\x9C" "double\xE2\x80\x9D'"},
      {"$env:x `n", "'$env:x `n'"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_literal(c.value), c.literal) << c.value;

  const fs::path engine = "C:/Program Files/O'Brien/HalviRemoteDesktop.exe";
  EXPECT_EQ(start_service_command(engine),
            "Start-Process -FilePath 'C:/Program Files/O''Brien/HalviRemoteDesktop.exe' -ArgumentList "
            "'--install-service' -Verb RunAs -WindowStyle Hidden");
  const std::string prefix = "Start-Process -FilePath 'C:/Program Files/O''Brien/HalviRemoteDesktop.exe' -ArgumentList '--password',";
  const std::string suffix = " -Verb RunAs -WindowStyle Hidden -Wait";
  struct PasswordCase {
    std::string password, argument;
  };
  const std::vector<PasswordCase> passwords = {
      {"secret12", "'secret12'"},
      {"pass\xE2\x80\x99word", "'pass\xE2\x80\x99\xE2\x80\x99word'"},
      // White space would split the engine's argument: the password goes in double quotes.
      {"my secret pw", "'\"my secret pw\"'"},
      {"tab\tinside", "'\"tab\tinside\"'"},
      {"ends in \\", "'\"ends in \\\\\"'"},
      {"back\\slash", "'back\\slash'"},
  };
  for (const auto& p : passwords) EXPECT_EQ(set_password_command(engine, p.password), prefix + p.argument + suffix);
}

TEST(RemoteDesktop, EngineCandidates) {
  EngineSearch search{fs::path("/opt/pellor/halvi-pellor"), "/pf", "/pw"};
  EXPECT_EQ(engine_candidates(search),
            (std::vector<fs::path>{"/opt/pellor/engine/halviremotedesktop.exe", "/pf/HalviRemoteDesktop/HalviRemoteDesktop.exe",
                                   "/pf/HalviRemoteDesktop/halviremotedesktop.exe", "/pw/HalviRemoteDesktop/HalviRemoteDesktop.exe",
                                   "/pw/HalviRemoteDesktop/halviremotedesktop.exe"}));
  // Empty values (which would mean the current folder), invalid text and a bare executable name
  // give no places.
  EXPECT_EQ(engine_candidates({fs::path("halvi-pellor"), "", "\xFF/pw"}), std::vector<fs::path>{});
  EXPECT_EQ(engine_candidates({std::nullopt, std::nullopt, "/pw"}).size(), 2u);
}

TEST(RemoteDesktop, FindEngineExe) {
  test::TempFolder temp;
  const fs::path exe = temp.path() / "shell" / "halvi-pellor";
  const fs::path pf = temp.path() / "pf", pw = temp.path() / "pw";
  const EngineSearch search{exe, pf.string(), pw.string()};
  const std::vector<fs::path> places = engine_candidates(search);
  ASSERT_EQ(places.size(), 5u);
  struct Case {
    std::vector<int> files, folders;  // indexes into places
    int found;                        // -1: none
  };
  const std::vector<Case> cases = {
      {{}, {}, -1},      {{0, 1, 3}, {}, 0}, {{4}, {}, 4}, {{3}, {}, 3},
      {{2}, {0, 1}, 2},  // folders bearing the engine's name are passed over
      {{}, {0, 1, 2, 3, 4}, -1},
  };
  for (const auto& c : cases) {
    for (const auto& folder : {exe.parent_path(), pf, pw}) fs::remove_all(folder);
    for (int i : c.files) {
      fs::create_directories(places[i].parent_path());
      test::write_file(places[i], "");
    }
    for (int i : c.folders) fs::create_directories(places[i]);
    auto found = find_engine_exe(search);
    if (c.found < 0)
      EXPECT_FALSE(found.has_value());
    else
      EXPECT_EQ(found, places[c.found]);
  }
  // A file planted in the current folder is never found through an empty "ProgramFiles".
  const fs::path old_cwd = fs::current_path();
  fs::current_path(temp.path());
  fs::create_directories("HalviRemoteDesktop");
  test::write_file("HalviRemoteDesktop/HalviRemoteDesktop.exe", "");
  EXPECT_FALSE(find_engine_exe({std::nullopt, "", ""}).has_value());
  fs::current_path(old_cwd);
}

// The commands of a remote-desktop build, with the engine under "ProgramFiles".
class RemoteCommands : public ::testing::Test {
 protected:
  RemoteCommands() {
    env.panel_address = remote_panel;
    env.search = {std::nullopt, (temp.path() / "pf").string(), std::nullopt};
    engine = temp.path() / "pf" / "HalviRemoteDesktop" / "HalviRemoteDesktop.exe";
  }
  // The engine records its arguments and prints the report file.
  void install_engine(const std::string& report) {
    fs::create_directories(engine.parent_path());
    test::write_file(temp.path() / "report", report);
    const std::string base = (temp.path() / "engine").string();
    test::write_file(engine, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + base +
                                 ".args'\ncat '" + (temp.path() / "report").string() + "'\necho noise >&2\nexit 4\n");
    ::chmod(engine.c_str(), 0755);
  }
  Args engine_args() const {
    std::string bytes = test::read_file(temp.path() / "engine.args");
    Args args;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(bytes.substr(start, end - start));
    return args;
  }

  test::TempFolder temp;
  RemoteDesktopEnv env;
  fs::path engine;
};

TEST_F(RemoteCommands, WithoutAnEngine) {
  EXPECT_EQ(rd_info(env).value(), Json({{"installed", false}}));
  EXPECT_EQ(rd_start(env).error(), "engine not installed");
  EXPECT_EQ(rd_new_password(env).error(), "engine not installed");
  EXPECT_EQ(rd_set_password(env, "short").error(), "bad password");
  EXPECT_EQ(rd_set_password(env, "long enough").error(), "engine not installed");
}

TEST_F(RemoteCommands, EngineRuns) {
  test::FakePrograms fake;
  fake.add("powershell", 1);  // its exit code does not matter
  install_engine("engine log line\n{\"service\":true,\"id\":42}\n");

  EXPECT_EQ(rd_info(env).value(), Json({{"service", true}, {"id", 42}, {"installed", true}}));
  EXPECT_EQ(engine_args(), Args{"--halvi-info"});
  EXPECT_TRUE(rd_new_password(env).has_value());
  EXPECT_EQ(engine_args(), Args{"--halvi-new-password"});

  ASSERT_TRUE(rd_start(env).has_value());
  EXPECT_EQ(fake.args_of("powershell").value(),
            (Args{"-NoProfile", "-NonInteractive", "-Command", start_service_command(engine)}));
  fs::remove(fake.folder() / "powershell.done");
  ASSERT_TRUE(rd_set_password(env, "pass word\xE2\x80\x99" "1").has_value());
  EXPECT_EQ(fake.args_of("powershell").value(),
            (Args{"-NoProfile", "-NonInteractive", "-Command",
                  "Start-Process -FilePath '" + engine.string() +
                      "' -ArgumentList '--password','\"pass word\xE2\x80\x99\xE2\x80\x99" "1\"' -Verb RunAs -WindowStyle Hidden -Wait"}));

  install_engine("");  // an engine that prints nothing
  EXPECT_EQ(rd_info(env).value(), Json({{"id", nullptr}, {"installed", true}}));
}

TEST_F(RemoteCommands, StartFailures) {
  install_engine("{}");
  {
    test::FakePrograms only(test::FakePrograms::PathMode::only);  // no "powershell"
    EXPECT_EQ(rd_start(env).error(), "program not found");
    EXPECT_EQ(rd_set_password(env, "abcdefgh").error(), "program not found");
  }
  ::chmod(engine.c_str(), 0644);
  EXPECT_EQ(rd_info(env).error(), "Permission denied (os error 13)");
  EXPECT_EQ(rd_new_password(env).error(), "Permission denied (os error 13)");
}

// The entry points, called as a task calls them: with the reply, the payload and this build's
// panel address only.
using Entry = void (*)(framework::Invocation&, std::string_view panel_address);

class RemoteEntryPoints : public RemoteCommands {
 protected:
  test::Answer call(Entry command, const std::string& name, Json payload, std::string_view panel) {
    test::ReplyProbe probe;
    auto inv = test::make_invocation(name, std::move(payload), nullptr, probe);
    command(inv, panel);
    return probe.wait().value();
  }
};

TEST_F(RemoteEntryPoints, ThisBuildIsNotTheRemoteDesktopApp) {
  install_engine("{\"service\":true}");
  struct Case {
    Entry command;
    std::string name;
    Json payload;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {halvi_rd_start, "halvi_rd_start", nullptr, "not the remote-desktop app"},
      {halvi_rd_new_password, "halvi_rd_new_password", nullptr, "not the remote-desktop app"},
      {halvi_rd_info, "halvi_rd_info", nullptr, "not the remote-desktop app"},
      {halvi_rd_set_password, "halvi_rd_set_password", {{"password", "abcdefgh"}}, "not the remote-desktop app"},
      {halvi_rd_set_password, "halvi_rd_set_password", {{"password", "x"}}, "not the remote-desktop app"},
      {halvi_rd_set_password, "halvi_rd_set_password", Json::object(), "password"},
      {halvi_rd_set_password, "halvi_rd_set_password", {{"password", 12345678}}, "password"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.name, c.payload, pellor_panel);
    EXPECT_FALSE(answer.ok) << c.name;
    if (c.error_part == "not the remote-desktop app")
      EXPECT_EQ(answer.error(), c.error_part) << c.name;
    else
      EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(fs::exists(temp.path() / "engine.args"));  // nothing was started
}

TEST_F(RemoteEntryPoints, ARemoteDesktopBuildFindsTheEngine) {
  install_engine("{\"service\":false,\"id\":1}");
  auto old = platform::get_env("ProgramFiles");
  ::setenv("ProgramFiles", (temp.path() / "pf").c_str(), 1);
  auto answer = call(halvi_rd_info, "halvi_rd_info", nullptr, remote_panel);
  if (old)
    ::setenv("ProgramFiles", old->c_str(), 1);
  else
    ::unsetenv("ProgramFiles");
  EXPECT_TRUE(answer.ok) << answer.error();
  EXPECT_EQ(answer.value, Json({{"service", false}, {"id", nullptr}, {"installed", true}}));
}

}  // namespace
}  // namespace halvi::remote
