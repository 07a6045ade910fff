#include "main/start.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/env.hpp"

namespace {

using halvi::shell::SideMode;

// Sets (or unsets) environment variables for one test and puts the old values back, last first.
class EnvGuard {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    m_saved.push_back(std::make_unique<halvi::test::ScopedEnv>(name, value));
  }
  ~EnvGuard() {
    while (!m_saved.empty()) m_saved.pop_back();
  }

 private:
  std::vector<std::unique_ptr<halvi::test::ScopedEnv>> m_saved;
};

TEST(SideMode, ExactElementsAnywhereAndStateWins) {
  struct Case {
    std::vector<std::string> line;
    SideMode want;
  };
  const std::vector<Case> cases = {
      {{"halvi-pellor"}, SideMode::none},
      {{"halvi-pellor", "--halvi-signin-state"}, SideMode::signin_state},
      {{"halvi-pellor", "--halvi-signout"}, SideMode::signout},
      {{"halvi-pellor", "--halvi-signout", "--halvi-signin-state"}, SideMode::signin_state},
      {{"halvi-pellor", "--halvi-signin-state", "--halvi-signout"}, SideMode::signin_state},
      {{"halvi-pellor", "https://app.halvi.example/", "x", "--halvi-signout"}, SideMode::signout},
      {{"--halvi-signout"}, SideMode::signout},  // the program path is an element too
      {{"halvi-pellor", "--halvi-signout=1"}, SideMode::none},
      {{"halvi-pellor", "--halvi-signin-state=yes"}, SideMode::none},
      {{"halvi-pellor", "--HALVI-SIGNOUT"}, SideMode::none},
      {{"halvi-pellor", "--Halvi-Signin-State"}, SideMode::none},
      {{"halvi-pellor", "-halvi-signout"}, SideMode::none},
      {{"halvi-pellor", " --halvi-signout"}, SideMode::none},
      {{"halvi-pellor", "--halvi-signout "}, SideMode::none},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& e : c.line) shown += "[" + e + "]";
    EXPECT_EQ(halvi::shell::side_mode_of(c.line), c.want) << shown;
  }
}

TEST(StartAddress, HttpsOnThePanelHostIsKeptAsTyped) {
  const std::string panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";
  struct Case {
    std::vector<std::string> args;  // after the program path
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"https://app.halvi.example:8443/other/path?q=1#frag"}, true},
      {{"HTTPS://APP.HALVI.EXAMPLE/App/Pellor"}, true},
      {{"https://app.halvi.example"}, true},
      {{"https://app.halvi.example:443/app/pellor"}, true},
      {{"https://someone:secret@app.halvi.example/"}, true},
      {{"https://app.halvi.example/x", "ignored"}, true},
      {{"http://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9"}, false},
      {{"https://www.halvi.example/app/pellor"}, false},
      {{"https://evilapp.halvi.example/"}, false},
      {{"https://x.app.halvi.example/"}, false},
      {{"https://app.halvi.example.evil.test/"}, false},
      {{"https://app.halvi.example@evil.test/"}, false},
      {{"https://app.halvi.example./"}, false},
      {{"https://app.halvi.example:99999/"}, false},
      {{"wss://app.halvi.example/"}, false},
      {{"https:///app/pellor"}, false},
      // read as the browser reads them: the panel host, so kept as typed
      {{"https:app.halvi.example/app/pellor"}, true},
      {{" https://app.halvi.example/"}, true},
      {{"https://app.halvi.example/a b"}, true},
      {{"https:\\\\app.halvi.example\\x"}, true},
      {{"https://app.halvi.example/app/pellor?name=علی"}, true},
      {{"https://app.halvi.example/app/pellor?ids[]=1|2&q=%zz&r={1}#a#b"}, true},
      {{"https://ａｐｐ.halvi.example/"}, true},  // full-width letters fold
      {{"https://app%2Ehalvi.example/"}, true},
      // a browser's reading names another host (or none)
      {{"https://u@app.halvi.example@elsewhere.test/landing"}, false},
      {{"https://app.halvi.example:.evil.test/escaped"}, false},
      {{"https://app.halvi.example:-evil.example/"}, false},
      {{"https://app.halvi.example:x/p"}, false},
      {{"https://10.0.0.5.evil.example/"}, false},
      {{"https://аpp.halvi.example/"}, false},  // Cyrillic a
      {{"app.halvi.example/app/pellor"}, false},
      {{"not an address"}, false},
      {{""}, false},
      {{"--halvi-signout=1"}, false},
      {{"nope", "https://app.halvi.example/second"}, false},  // only the first argument counts
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {"halvi-pellor"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    const std::string want = c.accepted ? c.args.front() : panel;
    EXPECT_EQ(halvi::shell::choose_start_address(line, panel), want) << (c.args.empty() ? "(none)" : c.args.front());
  }
}

TEST(DisplayName, PersianPrimaryLanguageOnly) {
  struct Case {
    std::uint16_t langid;
    const char* want;
  };
  const std::vector<Case> cases = {
      {0x0429, "پلور"},  // Persian (Iran)
      {0x0029, "پلور"},
      {0x0829, "پلور"},  // another Persian sub-language
      {0xFC29, "پلور"},  // sub-language bits ignored
      {0x0401, "Pellor"},  // Arabic (Saudi Arabia)
      {0x0409, "Pellor"},  // English (United States)
      {0x048C, "Pellor"},  // Dari has its own primary language
      {0x0000, "Pellor"},
      {0x0129, "Pellor"},  // the low 10 bits, not 8
      {0x0428, "Pellor"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(halvi::shell::display_name_for_language(c.langid), c.want) << std::hex << c.langid;
}

TEST(DisplayName, FollowsTheUserInterfaceLanguage) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"fa_IR.UTF-8", "پلور"}, {"fa", "پلور"}, {"ar_SA.UTF-8", "Pellor"}, {"en_US.UTF-8", "Pellor"}, {"C", "Pellor"}};
  for (const auto& [locale, want] : cases) {
    EnvGuard env;
    env.set("LC_ALL", std::string(locale));
    EXPECT_EQ(halvi::shell::product_display_name(), want) << locale;
  }
}

TEST(WebkitSwitches, SetOnlyWhenUnsetAndInheritedByChildren) {
  EnvGuard env;
  env.set("WEBKIT_DISABLE_DMABUF_RENDERER", std::string("0"));
  env.set("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  ASSERT_TRUE(halvi::shell::set_webkit_switches());
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");

  env.set("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt);
  env.set("WEBKIT_DISABLE_COMPOSITING_MODE", std::string(""));  // set, though empty
  ASSERT_TRUE(halvi::shell::set_webkit_switches());
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_COMPOSITING_MODE"), "");

  auto child = halvi::platform::run_capture(
      "sh", {"-c", "printf '%s|%s' \"$WEBKIT_DISABLE_DMABUF_RENDERER\" \"${WEBKIT_DISABLE_COMPOSITING_MODE-unset}\""});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->out, "1|");
}

}  // namespace

namespace {

// shell_main with its context and run steps replaced; the rest is the product's.
struct ShellRun {
  halvi::shell::StartSteps steps = halvi::shell::shell_start_steps();
  bool ran = false;
  std::optional<halvi::framework::ApplicationSpec> spec;
  int code = -1;
  std::string err;

  ShellRun() {
    steps.run = [this](halvi::framework::ApplicationSpec s, int, char**) -> std::expected<int, std::string> {
      ran = true;
      spec = std::move(s);
      return 7;
    };
  }
  void start(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    code = halvi::shell::shell_main(static_cast<int>(args.size()), argv.data(), steps);
    err = testing::internal::GetCapturedStderr();
  }
};

TEST(ShellMain, FailedStepsEndWith101AndOneLine) {
  struct Case {
    const char* name;
    std::function<void(ShellRun&)> arrange;
    std::string want_line;
  };
  const std::vector<Case> cases = {
      {"context error",
       [](ShellRun& r) { r.steps.make_context = [] { return std::expected<halvi::framework::AppContext, std::string>(std::unexpect, "no permissions"); }; },
       "halvi: creating the generated application context failed: no permissions\n"},
      {"context throws",
       [](ShellRun& r) {
         r.steps.make_context = []() -> std::expected<halvi::framework::AppContext, std::string> {
           throw std::runtime_error("bad data");
         };
       },
       "halvi: creating the generated application context failed: stopped abnormally: bad data\n"},
      {"no thread",
       [](ShellRun& r) { r.steps.context_stack = std::size_t{1} << 50; },
       "unable to create thread with 8MiB stack: "},
      {"framework error",
       [](ShellRun& r) {
         r.steps.run = [](halvi::framework::ApplicationSpec, int, char**) -> std::expected<int, std::string> {
           return std::unexpected(std::string("no display"));
         };
       },
       "error while running halvi desktop shell: no display\n"},
  };
  for (const auto& c : cases) {
    ShellRun run;
    c.arrange(run);
    run.start({"halvi-pellor"});
    EXPECT_EQ(run.code, 101) << c.name;
    EXPECT_EQ(run.err.substr(0, c.want_line.size()), c.want_line) << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
  }
}

TEST(ShellMain, SideModesEndBeforeTheWindow) {
  const std::vector<std::pair<std::vector<std::string>, SideMode>> cases = {
      {{"halvi-pellor", "--halvi-signout"}, SideMode::signout},
      {{"halvi-pellor", "--halvi-signin-state"}, SideMode::signin_state},
      {{"halvi-pellor", "--halvi-signout", "--halvi-signin-state"}, SideMode::signin_state},
  };
  for (const auto& [args, want] : cases) {
    ShellRun run;
    std::optional<SideMode> asked;
    run.steps.side_mode = [&](SideMode mode) {
      asked = mode;
      return 2;
    };
    run.start(args);
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(asked, want);
    EXPECT_EQ(run.code, 2);
  }
}

TEST(ShellMain, RunsTheApplicationWithContextHandlerAndSetup) {
  EnvGuard env;
  env.set("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt);
  env.set("WEBKIT_DISABLE_COMPOSITING_MODE", std::string("kept"));
  ShellRun run;
  run.start({"halvi-pellor", "--halvi-signout=1"});
  EXPECT_EQ(run.code, 7);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(run.spec);
  EXPECT_EQ(run.spec->context.config.identifier, "io.halvi.desktop.pellor");
  EXPECT_TRUE(run.spec->invoke_handler);
  EXPECT_TRUE(run.spec->setup);
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(halvi::platform::get_env("WEBKIT_DISABLE_COMPOSITING_MODE"), "kept");
}

}  // namespace
