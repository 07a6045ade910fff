#include "main/setup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvim/download_slot.hpp"
#include "platform/system.hpp"
#include "support/fake_app.hpp"
#include "support/process_fake_programs.hpp"
#include "support/signin_world.hpp"

namespace {

using halvi::shell::script_string_literal;

TEST(ScriptLiteral, EscapesExactly) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9",
       R"("https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"'single' stays", R"("'single' stays")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("z\0z", 3), R"("z\0z")"},
      {std::string("\0", 1), R"("\0")"},
      {std::string("\0" "1", 2), R"("\u{0}1")"},  // "\01" would be an octal escape
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85\xc2\xa0", R"("\u{85}\u{a0}")"},       // NEL, no-break space
      {"a\u2028b\u2029c", R"("a\u{2028}b\u{2029}c")"},  // line and paragraph separators
      {"\u200b\u200e\u202e\ufeff", R"("\u{200b}\u{200e}\u{202e}\u{feff}")"},
      {"\ue000", R"("\u{e000}")"},
      {"پلور کدِ خطا", "\"پلور کدِ خطا\""},  // non-ASCII letters and marks unchanged
      {"é ü 中 😀", "\"é ü 中 😀\""},
      {"a\xff" "b", "\"a\ufffd" "b\""},  // invalid UTF-8 becomes U+FFFD
      {"\xf8\x80\x80", "\"\ufffd\ufffd\ufffd\""},  // no lead byte past 0xF4, not a 3-byte character
      {"\xed\xa0\x80", "\"\ufffd\ufffd\ufffd\""},  // a surrogate
      {"\xe0\x80\xaf", "\"\ufffd\ufffd\ufffd\""},  // overlong
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.text), c.want) << c.want;
}

TEST(ScriptLiteral, BootLineHandsOverBothValues) {
  EXPECT_EQ(halvi::shell::boot_script_line("https://app.halvi.example/x?a=\"1\"", "fa"),
            "window.__HV_PANEL_URL=\"https://app.halvi.example/x?a=\\\"1\\\"\";\nwindow.__HV_BOOT_LANG=\"fa\";\n");
  EXPECT_EQ(halvi::shell::boot_script_line("index.html", ""),
            "window.__HV_PANEL_URL=\"index.html\";\nwindow.__HV_BOOT_LANG=\"\";\n");
}

TEST(InstallerLanguage, ReadsTheLastWordAsUnsignedDecimal) {
  struct Case {
    std::string output;
    std::optional<std::uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"\r\nHKEY_CURRENT_USER\\Software\\halvi\\Halvi-pellor\r\n    Installer Language    REG_SZ    1065\r\n\r\n", 1065},
      {"1033", 1033},
      {"+1025", 1025},
      {"  \t 0 \n", 0},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},  // overflow
      {"99999999999999999999", std::nullopt},
      {"0x429", std::nullopt},  // hexadecimal as reg shows a REG_DWORD
      {"REG_DWORD    0x409", std::nullopt},
      {"1065 trailing", std::nullopt},  // only the last word counts
      {"-1065", std::nullopt},
      {"++1065", std::nullopt},
      {"+", std::nullopt},
      {"10 65", 65},
      {"1065\xc2\xa0", 1065},      // Unicode white space separates words too
      {"x\u30001065", 1065},
      {"\xff" "1065", std::nullopt},  // an invalid byte is part of the word
      {"١٠٦٥", std::nullopt},       // digits other than ASCII
      {"", std::nullopt},
      {" \r\n ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(halvi::shell::installer_language_number(c.output), c.want) << c.output;
}

TEST(InstallerLanguage, PrimaryLanguageGivesTheBootLanguage) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0x0429, "fa"}, {0x0029, "fa"}, {0x0409, "en"}, {0x0809, "en"}, {0x0401, "ar"},
      {0x0C01, "ar"}, {0x040A, ""},   {0x0000, ""},   {0x0429 | 0x10000, "fa"}, {0x042A, ""}};
  for (const auto& [value, want] : cases) EXPECT_EQ(halvi::shell::boot_language_of_value(value), want) << value;
}

TEST(InstallerLanguage, MakerCandidatesAndKey) {
  using Keys = halvi::shell::BootLanguageKeys;
  struct Case {
    Keys keys;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {Keys{"Halvi-pellor", std::nullopt, "io.halvi.desktop.pellor"}, {"halvi"}},
      {Keys{"Halvi-pellor", "Halvi Ltd", "io.halvi.desktop.pellor"}, {"Halvi Ltd", "halvi"}},
      {Keys{"Halvi-pellor", std::nullopt, "io..desktop"}, {""}},
      {Keys{"Halvi-pellor", std::nullopt, "io.halvi"}, {"halvi"}},
      {Keys{"Halvi-pellor", std::nullopt, "pellor"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(halvi::shell::maker_candidates(c.keys), c.want) << c.keys.identifier;
  EXPECT_EQ(halvi::shell::installer_registry_key("halvi", "Halvi-pellor"), "HKCU\\Software\\halvi\\Halvi-pellor");
}

// A fake "reg" that logs every argument vector and answers per maker name.
struct FakeReg {
  halvi::test::FakePrograms programs;
  std::filesystem::path log = programs.folder() / "reg.log";

  // answers: maker -> shell text run for it (its output is what reg prints).
  void install(const std::map<std::string, std::string>& answers) {
    std::string body = "printf '%s|' \"$@\" >> '" + log.string() + "'\necho >> '" + log.string() + "'\n";
    body += "case \"$2\" in\n";
    for (const auto& [maker, text] : answers) body += "  'HKCU\\Software\\" + maker + "\\Halvi-pellor') " + text + " ;;\n";
    body += "esac\n";
    programs.add_script("reg", body);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::string text = halvi::test::read_file(log), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

std::string call_for(const std::string& maker) {
  return "query|HKCU\\Software\\" + maker + "\\Halvi-pellor|/v|Installer Language|";
}

TEST(BootLanguage, AsksRegPerMakerUntilANumber) {
  const std::string persian = "printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\\\x\\r\\n    Installer Language    REG_SZ    1065\\r\\n'";
  struct Case {
    const char* name;
    std::optional<std::string> publisher;
    std::map<std::string, std::string> answers;
    std::string want;
    std::vector<std::string> makers_asked;
  };
  const std::vector<Case> cases = {
      {"persian, no publisher", std::nullopt, {{"halvi", persian}}, "fa", {"halvi"}},
      {"no value", std::nullopt, {{"halvi", "echo 'ERROR: not found' >&2; exit 1"}}, "", {"halvi"}},
      {"hexadecimal skips to the next maker", "Acme", {{"Acme", "echo 'REG_DWORD 0x429'"}, {"halvi", "echo 1033"}},
       "en", {"Acme", "halvi"}},
      {"Spanish ends the search", "Acme", {{"Acme", "echo 1034"}, {"halvi", "echo 1065"}}, "", {"Acme"}},
      {"no word skips", "Acme", {{"Acme", "printf '  \\n'"}, {"halvi", "echo +1025"}}, "ar", {"Acme", "halvi"}},
      {"failed reg with a number still counts", std::nullopt, {{"halvi", "echo 1065; exit 3"}}, "fa", {"halvi"}},
  };
  for (const auto& c : cases) {
    FakeReg reg;
    reg.install(c.answers);
    halvi::shell::BootLanguageKeys keys{"Halvi-pellor", c.publisher, "io.halvi.desktop.pellor"};
    EXPECT_EQ(halvi::shell::boot_language(keys), c.want) << c.name;
    std::vector<std::string> want_calls;
    for (const auto& m : c.makers_asked) want_calls.push_back(call_for(m));
    EXPECT_EQ(reg.calls(), want_calls) << c.name;
  }
}

TEST(BootLanguage, MissingRegGivesNoLanguage) {
  // An empty folder, the whole search path.
  halvi::test::FakePrograms programs(halvi::test::FakePrograms::PathMode::only);
  halvi::shell::BootLanguageKeys keys{"Halvi-pellor", "Acme", "io.halvi.desktop.pellor"};
  EXPECT_EQ(halvi::shell::boot_language(keys), "");
}

TEST(MainWindowAddress, HttpPrefixParsesElseBuiltInPage) {
  struct Case {
    std::string address;
    std::expected<std::string, std::string> want;
  };
  const std::vector<Case> cases = {
      {"https://app.halvi.example/app/pellor?standalone=1", "https://app.halvi.example/app/pellor?standalone=1"},
      {"http://localhost:8080/", "http://localhost:8080/"},
      {"httpx:opaque", "httpx:opaque"},
      {"http", std::unexpected(std::string("invalid start address"))},
      {"https://app.halvi.example/a b", "https://app.halvi.example/a b"},
      {"https://app.halvi.example/app/pellor?ids[]=1|2&q=%zz&r={1}#a#b",
       "https://app.halvi.example/app/pellor?ids[]=1|2&q=%zz&r={1}#a#b"},
      {"https://app.halvi.example:x/", std::unexpected(std::string("invalid start address"))},
      {"http:// bad", std::unexpected(std::string("invalid start address"))},
      {"htt", std::string(halvi::shell::builtin_page_address)},
      {"HTTPS://APP.halvi.example/", "HTTPS://APP.halvi.example/"},
      {"Http://x/", "Http://x/"},
      {"index.html", std::string(halvi::shell::builtin_page_address)},
      {"", std::string(halvi::shell::builtin_page_address)},
  };
  for (const auto& c : cases) EXPECT_EQ(halvi::shell::main_window_address(c.address), c.want) << c.address;
}

// The shared sign-in stays off here: no credential store, lock file or watcher thread.
struct SigninOff {
  halvi::test::ScopedEnv off{"HALVI_SHARED_SIGNIN", std::string("0")};
};

halvi::shell::SetupValues values_for(const std::string& start) {
  halvi::shell::SetupValues values;
  values.display_name = "Pellor";
  values.start_address = start;
  values.keys = {"Halvi-pellor", std::nullopt, "io.halvi.desktop.pellor"};
  return values;
}

// The main window as the setup step leaves it: built hidden on the blank page, the hand-off
// still to answer.
void expect_waiting(halvi::test::FakeApp& app) {
  auto* window = app.registry.fake("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->spec.url, "") << "the toolkit's blank page";
  EXPECT_FALSE(window->spec.visible);
  EXPECT_TRUE(window->calls.empty());
  EXPECT_FALSE(window->navigation_handler);
  EXPECT_FALSE(window->focus_handler);
}

// The hand-off answers through the main thread's queue.
bool wait_opened(halvi::test::FakeApp& app) {
  return app.pump_until([&] {
    auto* window = app.registry.fake("main");
    return (window && window->visible) || app.failure().has_value();
  });
}

TEST(SetupHook, BuildsTheMainWindowHiddenThenOpensIt) {
  SigninOff signin_off;
  FakeReg reg;
  reg.install({{"halvi", "echo 1065"}});
  struct Case {
    std::string start, want_url;
    bool want_error_page;
  };
  const std::vector<Case> cases = {
      {"https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9",
       "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9", true},
      {"HTTPS://APP.halvi.example:8443/X", "HTTPS://APP.halvi.example:8443/X", true},
      {"index.html", std::string(halvi::shell::builtin_page_address), false},
  };
  for (const auto& c : cases) {
    halvi::test::FakeApp app;
    auto values = values_for(c.start);
    values.display_name = "پلور";
    values.init_script_suffix = "/*suffix*/";
    ASSERT_TRUE(halvi::shell::setup_hook(app, values)) << c.start;
    ASSERT_EQ(app.registry.windows.size(), 1u);
    expect_waiting(app);
    const auto& spec = app.registry.fake("main")->spec;
    EXPECT_EQ(spec.title, "پلور");
    EXPECT_EQ(spec.width, 1280);
    EXPECT_EQ(spec.height, 800);
    ASSERT_TRUE(spec.min_inner_size);
    EXPECT_EQ(*spec.min_inner_size, (std::pair{480.0, 360.0}));
    const std::string line = halvi::shell::boot_script_line(c.start, "fa");
    EXPECT_EQ(spec.init_script.substr(0, line.size()), line);
    EXPECT_TRUE(spec.init_script.ends_with("/*suffix*/"));

    ASSERT_TRUE(wait_opened(app)) << c.start;
    const auto& window = *app.registry.fake("main");
    std::vector<std::string> calls = {"navigate", "show"};
    if (c.want_error_page) calls.push_back("disable_builtin_error_page");
    EXPECT_EQ(window.calls, calls) << "shown on its address";
    EXPECT_EQ(window.url, c.want_url);
    EXPECT_EQ(static_cast<bool>(window.navigation_handler), c.want_error_page) << c.start;
    EXPECT_EQ(window.builtin_error_page, !c.want_error_page) << c.start;
    EXPECT_FALSE(window.focus_handler) << "the shared sign-in is off";
    EXPECT_FALSE(app.failure());
  }
}

// The hand-off waits for a lock held elsewhere on its own thread: the setup step has already
// returned, the event loop runs, and the window opens once the lock is free.
TEST(SetupHook, TheHandOffRunsBesideTheEventLoop) {
  halvi::test::SigninWorld world;
  halvi::test::FakePrograms no_reg;
  world.hold_lock();
  // The watcher thread started at the end is detached and may outlive this test: its App stays.
  auto* app = new halvi::test::FakeApp;
  const std::string start = "https://app.halvi.example/app/pellor";
  ASSERT_TRUE(halvi::shell::setup_hook(*app, values_for(start)));
  expect_waiting(*app);
  EXPECT_TRUE(world.log.signin_lines().empty()) << "the hand-off is still waiting for the lock";

  std::filesystem::remove(world.lock_file());
  ASSERT_TRUE(wait_opened(*app));
  EXPECT_EQ(world.log.signin_lines(), std::vector<std::string>{"start: own sign-in (no-record)"});
  auto& window = *app->registry.fake("main");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"navigate", "show", "disable_builtin_error_page"}));
  EXPECT_EQ(window.url, start);
  EXPECT_TRUE(window.navigation_handler);
  EXPECT_TRUE(window.focus_handler) << "the signed-out watch";
  window.closed = true;  // the watcher thread ends
}

TEST(SetupHook, KeepsDownloadSlotsAlreadyManaged) {
  SigninOff signin_off;
  halvi::test::FakePrograms no_reg;
  halvi::test::FakeApp app;
  auto update = std::make_shared<halvi::orvim::UpdateSlot>();
  app.manage(update);
  ASSERT_TRUE(halvi::shell::setup_hook(app, values_for("https://app.halvi.example/")));
  EXPECT_EQ(app.state<halvi::orvim::UpdateSlot>(), update.get());
  EXPECT_NE(app.state<halvi::orvim::OrvimSlot>(), nullptr);
  ASSERT_TRUE(wait_opened(app));
}

TEST(SetupHook, FailuresAreTheFrameworksOrInvalidStartAddress) {
  SigninOff signin_off;
  halvi::test::FakePrograms no_reg;
  {
    // Found when the hand-off has answered: start-up stops, the window stays hidden.
    halvi::test::FakeApp app;
    ASSERT_TRUE(halvi::shell::setup_hook(app, values_for("https://app.halvi.example:x/")));
    ASSERT_TRUE(wait_opened(app));
    EXPECT_EQ(app.failure(), "invalid start address");
    EXPECT_TRUE(app.registry.fake("main")->calls.empty());
  }
  {
    halvi::test::StderrCapture log;
    halvi::test::FakeApp app;
    app.registry.add("main", "https://app.halvi.example/");
    auto built = halvi::shell::setup_hook(app, values_for("https://app.halvi.example/"));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "a window labelled main already exists");
    EXPECT_EQ(log.signin_lines(), std::vector<std::string>{"start: off"}) << "the hand-off has ended first";
    EXPECT_EQ(app.pump(), 1) << "its answer was posted";
  }
}

}  // namespace
