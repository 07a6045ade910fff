// The remote-desktop engine on real files and processes: finding the engine, and the commands
// against a fake "powershell" and a fake engine.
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
