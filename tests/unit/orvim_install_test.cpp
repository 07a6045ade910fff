// Installers against fake "cmd", "msiexec" and "xdg-open" written into a folder put first on
// PATH: the download check, the command lines byte for byte, exit codes, the file's fate, and
// the update's exit request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "orvim/downloads.hpp"
#include "orvim/install.hpp"
#include "support/orvim_fake_app.hpp"
#include "support/process_fake_programs.hpp"

namespace halvi::orvim {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using Args = std::vector<std::string>;

// "cmd" as far as these tests need it: "/C start "" /wait PROGRAM ARGS..." runs the program and
// ends with its exit code; without "/wait" it only records.
const std::string cmd_start_wait =
    "if [ \"$4\" = /wait ]; then shift 4; case \"$1\" in */*) sh \"$@\";; *) \"$@\";; esac; exit $?; fi";

class Installers : public ::testing::Test {
 protected:
  // Begins a download in the slot and hands over `content` in one chunk; answers the path.
  template <class Slot>
  std::string download(Slot& slot, const std::string& name, const std::string& content, std::uint64_t total,
                       const char* folder_name) {
    auto path = begin_download(slot, temp.path(), folder_name, name, total).value();
    if (!content.empty()) {
      EXPECT_EQ(append_chunk(slot, test::base64(content)).value(), content.size());
    }
    return path;
  }
  std::expected<std::string, std::string> install_update(bool* exit_started = nullptr) {
    return start_update_install(update, [exit_started]() -> std::expected<void, std::string> {
      if (exit_started) *exit_started = true;
      return {};
    });
  }

  test::TempFolder temp;
  UpdateSlot update;
  OrvimSlot orvim;
};

TEST_F(Installers, UpdateDownloadCheck) {
  struct Case {
    std::string name;
    std::uint64_t total;
    std::size_t bytes;
    std::string tamper;  // "", "grow", "cut", "delete"
    std::string answer;  // "started" or the error
  };
  const std::vector<Case> cases = {
      {"a.exe", 1000, 1000, "", "started"},
      {"a.exe", 1000, 999, "", "size mismatch"},
      {"a.exe", 0, 5, "", "started"},
      {"a.exe", 0, 0, "", "incomplete download"},
      {"a.exe", 7, 0, "", "incomplete download"},
      {"a.exe", 0, 5, "grow", "incomplete download"},
      {"a.exe", 5, 5, "cut", "incomplete download"},
      {"a.exe", 5, 5, "delete", "incomplete download"},
  };
  test::FakePrograms fake;
  fake.add("cmd");
  for (const auto& c : cases) {
    auto path = download(update, c.name, std::string(c.bytes, 'x'), c.total, update_folder_name);
    if (c.tamper == "grow") test::write_file(path, std::string(c.bytes + 1, 'x'));
    if (c.tamper == "cut") test::write_file(path, "x");
    if (c.tamper == "delete") fs::remove(path);
    bool exit_started = false;
    auto answer = install_update(&exit_started);
    EXPECT_EQ(answer ? "started" : answer.error(), c.answer) << c.total << "/" << c.bytes << " " << c.tamper;
    EXPECT_EQ(exit_started, answer.has_value());
    if (answer) {
      EXPECT_EQ(*answer, path);
    }
    // The update command never changes its slot.
    auto state = **update.lock();
    EXPECT_EQ(state.path, fs::path(path));
    EXPECT_EQ(state.received, c.bytes);
  }
  UpdateSlot empty;
  EXPECT_EQ(start_update_install(empty, [] { return std::expected<void, std::string>{}; }).error(),
            "no download in progress");
}

TEST_F(Installers, UpdateCommandLines) {
  test::FakePrograms fake;
  fake.add("cmd");
  fake.add("xdg-open");
  const std::string marker = (fake.folder() / "appimage-ran").string();
  struct Case {
    std::string name, content, program;  // program that must have run: "cmd", "xdg-open", or "self"
  };
  const std::vector<Case> cases = {
      {"SETUP.EXE", "MZ", "cmd"},
      {"pellor.msi", "MSI", "cmd"},
      {"pellor_1.0.deb", "DEB", "xdg-open"},
      {"Pellor.AppImage", "#!/bin/sh\nprintf '%s' \"$#\" > '" + marker + ".part'\nmv '" + marker + ".part' '" + marker + "'\n",
       "self"},
  };
  for (const auto& c : cases) {
    fs::remove(fake.folder() / "cmd.done");
    fs::remove(fake.folder() / "xdg-open.done");
    auto path = download(update, c.name, c.content, 0, update_folder_name);
    ASSERT_EQ(install_update().value(), path) << c.name;
    if (c.program == "cmd") {
      EXPECT_EQ(fake.args_of("cmd").value(), (Args{"/C", "start", "", path, "/S", "/UPDATE", "/R"})) << c.name;
    }
    if (c.program == "xdg-open") {
      EXPECT_EQ(fake.args_of("xdg-open").value(), Args{path});
    }
    if (c.program == "self") {
      // Written without an execute bit, made executable for its owner, started with no arguments.
      EXPECT_TRUE(test::wait_until([&] { return fs::exists(marker); }));
      EXPECT_EQ(test::read_file(marker), "0");
      EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
  }
}

TEST_F(Installers, UpdateStartFailureKeepsTheShellRunning) {
  test::FakePrograms only(test::FakePrograms::PathMode::only);  // no "xdg-open" anywhere
  download(update, "pellor.deb", "DEB", 3, update_folder_name);
  bool exit_started = false;
  EXPECT_EQ(install_update(&exit_started).error(), "Failed to start installer: program not found");
  EXPECT_FALSE(exit_started);
}

TEST_F(Installers, UpdateInstallAsksTheLoopToExitAfterADelay) {
  test::FakePrograms fake;
  fake.add("cmd");
  test::OrvimFakeApp app;
  auto& slot = app.manage(std::make_shared<UpdateSlot>());
  auto path = download(slot, "pellor.exe", "MZ", 2, update_folder_name);
  test::ReplyProbe probe;
  auto inv = test::make_invocation("halvi_update_install", Json::object(), &app, probe);
  auto started = std::chrono::steady_clock::now();
  halvi_update_install(inv);
  auto answer = probe.wait().value();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, path);
  EXPECT_TRUE(app.exit_requests().empty());  // answered while the exit thread still sleeps
  ASSERT_TRUE(app.wait_for_exit_request(std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(app.exit_requests(), std::vector<int>{0});
}

TEST(UpdateExitThread, EndsTheProcessItselfWhenTheLoopIsGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::OrvimFakeApp app;
        app.set_loop_gone(true);
        update_exit_thread(&app);
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

// The catalogue install through its command entry point, as a task of the run time.
class CatalogueInstall : public Installers {
 protected:
  void SetUp() override { slot = &app.manage(std::make_shared<OrvimSlot>()); }
  test::Answer install(Json payload = Json::object()) {
    test::ReplyProbe probe;
    auto inv = test::make_invocation("halvi_orvim_install", std::move(payload), &app, probe);
    halvi_orvim_install(inv);
    return probe.wait().value();
  }
  test::OrvimFakeApp app;
  OrvimSlot* slot = nullptr;
};

TEST_F(CatalogueInstall, CommandLinesExitCodesAndTheFile) {
  test::FakePrograms fake;
  fake.add("cmd", 0, cmd_start_wait);
  fake.add("msiexec", 0);
  struct Case {
    std::string name, content;
    Json kind;
    std::string outcome;
    bool through_msiexec;
  };
  const std::vector<Case> cases = {
      {"tool.exe", "exit 2", nullptr, R"({"exit":2})", false},
      {"tool.exe", "exit 0", "any kind", R"({"exit":0})", false},
      {"Tool_Setup.EXE", "exit 255", "", R"({"exit":255})", false},
      {"TOOL.MSI", "MSI", nullptr, R"({"exit":0})", true},
  };
  for (const auto& c : cases) {
    for (const char* f : {"cmd.done", "msiexec.done"}) fs::remove(fake.folder() / f);
    auto path = download(*slot, c.name, c.content, c.content.size(), orvim_folder_name);
    Json payload = Json::object();
    if (!c.kind.is_null()) payload["kind"] = c.kind;
    auto answer = install(payload);
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.error();
    EXPECT_EQ(answer.value.dump(), c.outcome) << c.name;
    if (c.through_msiexec) {
      EXPECT_EQ(fake.args_of("cmd").value(), (Args{"/C", "start", "", "/wait", "msiexec", "/i", path, "/qn"}));
      EXPECT_EQ(fake.args_of("msiexec").value(), (Args{"/i", path, "/qn"}));
    } else {
      EXPECT_EQ(fake.args_of("cmd").value(), (Args{"/C", "start", "", "/wait", path, "/S"}));
    }
    EXPECT_FALSE(fs::exists(path)) << c.name;  // deleted after it ran, whatever the exit code
    EXPECT_EQ(install().error(), "no download in progress");
  }
}

TEST_F(CatalogueInstall, FailuresAndTheFilesFate) {
  // Not started: the file is kept although the slot has forgotten it.
  {
    test::FakePrograms only(test::FakePrograms::PathMode::only);
    auto path = download(*slot, "tool.exe", "exit 0", 6, orvim_folder_name);
    EXPECT_EQ(install().error(), "program not found");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(install().error(), "no download in progress");
  }
  // A failed check deletes the file; the slot is already empty.
  auto path = download(*slot, "tool.exe", "exit 0", 7, orvim_folder_name);
  EXPECT_EQ(install().error(), "incomplete download");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(install().error(), "no download in progress");
  // A "kind" of the wrong type fails before the slot is touched.
  path = download(*slot, "tool.exe", "exit 0", 6, orvim_folder_name);
  auto answer = install({{"kind", 5}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error().find("kind"), std::string::npos);
  EXPECT_EQ((*slot->lock())->path, fs::path(path));
}

}  // namespace
}  // namespace halvi::orvim
