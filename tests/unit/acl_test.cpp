/*
 * Checks the access table that decides which window, showing which page, may call which command.
 * Most tests share one table, built once from the settings below, and look at it from two sides:
 * its contents (manifests, then rows of grants) and the answers of check for single calls. The
 * expected contents are written out here by hand, so a change to the built-in permissions has to
 * be repeated in these lists. The last tests build small tables of their own to show how building
 * fails and how a denial ranks.
 */
#include "framework/acl.hpp"

#include <gtest/gtest.h>

#include <set>

#include "url/url.hpp"
#include "main/app_context.hpp"

namespace hf = halvi::framework;

namespace {

// In order: the origin of the app, the www origin, and the bare domain whose subdomains are
// admitted. The three remote patterns expected further down follow from these values.
const hf::AclSettings settings{"https://app.halvi.example", "https://www.halvi.example", "halvi.example"};

// Built on first use and then shared. EXPECT is used because ASSERT returns without a value and so
// can't stand in a function that returns one. A failed build is reported and leaves an empty
// table, which avoids reading a result that isn't there.
const hf::Acl& acl() {
  static const hf::Acl table = [] {
    auto built = halvi::shell::build_acl(settings);
    EXPECT_TRUE(built) << built.error();
    return built ? *built : hf::Acl{};
  }();
  return table;
}

// 30 names. Each needs an allow and a deny permission, which makes the 60 expected of the
// __app-acl__ manifest, and each needs a row in the table.
const std::vector<std::string> own_commands = {
    "halvi_app_ready",       "halvi_gate_open",       "halvi_gate_show",      "halvi_open_app_window",
    "halvi_open_window",     "halvi_orvim_begin",     "halvi_orvim_cancel",   "halvi_orvim_chunk",
    "halvi_orvim_install",   "halvi_orvim_installed", "halvi_orvim_launch",   "halvi_rd_info",
    "halvi_rd_new_password", "halvi_rd_set_password", "halvi_rd_start",       "halvi_signin_forget",
    "halvi_signin_forget_here", "halvi_signin_mint",  "halvi_signin_share",   "halvi_signin_state",
    "halvi_update_begin",    "halvi_update_chunk",    "halvi_update_install", "halvi_window_ctl",
    "sivra_devtools",        "sivra_private_window",  "sivra_set_options",    "tts_available",
    "tts_speak",             "tts_stop",
};

// The framework commands a page may call: exactly the core default sets.
std::vector<std::string> core_commands() {
  // The names are split at spaces, so a literal that goes on in the next line must end in one:
  // without it, version and framework_version would melt into a single word. The lists hold 92
  // names in all, and each list is as long as the default set of its manifest, such as 28 for
  // window.
  const std::vector<std::pair<std::string, std::string>> facilities = {
      {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
              "framework_version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
               "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
               "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
               "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
                 "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
                 "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
                 "is_visible monitor_from_point outer_position outer_size primary_monitor scale_factor "
                 "scene_identifier theme title"},
  };
  std::vector<std::string> out;
  for (const auto& [facility, names] : facilities) {
    // The facility and the word make the full command: window and title give plugin:window|title.
    std::istringstream words(names);
    for (std::string w; words >> w;) out.push_back("plugin:" + facility + "|" + w);
  }
  return out;
}

// Permission names are written with dashes where commands have underscores: halvi_rd_info belongs
// to allow-halvi-rd-info. The string is taken by value, so the caller's name stays unchanged.
std::string dashed(std::string s) {
  for (char& c : s) if (c == '_') c = '-';
  return s;
}

TEST(AclTables, ManifestsHoldTheirPermissions) {
  // An empty default_size means that the manifest has no default set at all, which is not the same
  // as a set with no entries.
  struct M {
    std::string key;
    std::optional<std::size_t> default_size;
    std::size_t permissions;
  };
  // core has 9 defaults and no permissions, because its set names the default sets of the nine
  // manifests below it. For the rest, permissions can outnumber defaults by far: window has 156
  // against 28, so a new permission there does not by itself become a default.
  const std::vector<M> want = {
      {"__app-acl__", std::nullopt, 60}, {"core", 9, 0},           {"core:app", 8, 30},
      {"core:event", 4, 8},              {"core:image", 5, 10},    {"core:menu", 22, 44},
      {"core:path", 8, 16},              {"core:resources", 1, 2}, {"core:tray", 12, 24},
      {"core:webview", 4, 36},           {"core:window", 28, 156},
  };
  const auto& manifests = acl().manifests();
  // Equal sizes, together with finding each of the distinct keys below, prove that there is no
  // further manifest.
  ASSERT_EQ(manifests.size(), want.size());
  for (const auto& m : want) {
    auto it = manifests.find(m.key);
    // ASSERT, since the next checks read through the iterator.
    ASSERT_NE(it, manifests.end()) << m.key;
    EXPECT_EQ(it->second.default_set ? std::optional(it->second.default_set->size()) : std::nullopt, m.default_size)
        << m.key;
    EXPECT_EQ(it->second.permissions.size(), m.permissions) << m.key;
  }
  const auto& app = manifests.at("__app-acl__").permissions;
  // Each permission of a pair must name its one command on its own side and leave the other side
  // empty; a command on the wrong side would turn a grant into a refusal.
  for (const auto& command : own_commands) {
    const auto& allow = app.at("allow-" + dashed(command));
    EXPECT_EQ(allow.allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow.deny.empty());
    const auto& deny = app.at("deny-" + dashed(command));
    EXPECT_TRUE(deny.allow.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{command});
  }
  // Compared as a vector, so the order of the nine sets counts too.
  EXPECT_EQ(*manifests.at("core").default_set,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(AclTables, OneRowPerGrantedCommandWithFourGrantsInOrder) {
  std::set<std::string> want(own_commands.begin(), own_commands.end());
  for (const auto& c : core_commands()) want.insert(c);
  // 30 own commands and 92 of the framework. A name lost, or listed twice and merged by the set,
  // changes the sum and stops the test before the table is judged by a faulty list.
  ASSERT_EQ(want.size(), 122u);

  std::set<std::string> rows;
  for (const auto& [command, grants] : acl().allowed()) {
    rows.insert(command);
    // Must stop the test on failure, because the grants 0 to 3 are read by index next.
    ASSERT_EQ(grants.size(), 4u) << command;
    // The first grant is for the built-in pages and so carries no address pattern.
    EXPECT_TRUE(grants[0].local) << command;
    EXPECT_FALSE(grants[0].url);
    const char* patterns[] = {"https://app.halvi.example", "https://www.halvi.example", "https://*.halvi.example"};
    // Pattern i belongs to grant i + 1, as grant 0 is the local one: i = 2, the subdomain pattern,
    // is checked against grant 3.
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(grants[i + 1].local) << command;
      ASSERT_TRUE(grants[i + 1].url) << command;
      EXPECT_EQ(grants[i + 1].url->text(), patterns[i]) << command;
    }
    // The same three window globs stand on the local and the remote grants, so a window's label
    // has equal weight whichever page it shows.
    for (const auto& g : grants) {
      std::vector<std::string> globs;
      for (const auto& p : g.windows) globs.push_back(p.text());
      EXPECT_EQ(globs, (std::vector<std::string>{"main", "halvi-battle-*", "private-*"})) << command;
      EXPECT_TRUE(g.webviews.empty());
    }
  }
  // Comparing whole sets catches a command that gained a row as well as one that lost it.
  EXPECT_EQ(rows, want);
  EXPECT_TRUE(acl().denied().empty());
}

TEST(LabelPattern, GlobsOverTheWholeLabel) {
  struct Case {
    std::string glob, label;
    bool match;
  };
  // A star may stand for nothing, so halvi-battle-* takes halvi-battle- but not halvi-battle,
  // which lacks the dash. Two letters in a glob need two in the label: a*a refuses a single a. For
  // a*b*c against a-b-c-c, the last star has to cover -c-, since stopping at the first c would
  // leave text over.
  const std::vector<Case> cases = {
      {"main", "main", true},          {"main", "main2", false},         {"main", "Main", false},
      {"main", "", false},             {"halvi-battle-*", "halvi-battle-", true},
      {"halvi-battle-*", "halvi-battle-7", true}, {"halvi-battle-*", "halvi-battle", false},
      {"halvi-battle-*", "xhalvi-battle-7", false}, {"private-*", "private-", true},
      {"private-*", "private-a-b", true}, {"private-*", "private", false},
      {"*", "", true},                 {"a*b*c", "abc", true},            {"a*b*c", "a-b-c-c", true},
      {"a*b*c", "acb", false},         {"a*a", "a", false},               {"*-x", "y-x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hf::LabelPattern(c.glob).matches(c.label), c.match) << c.glob << " vs " << c.label;
  }
}

TEST(AclCheck, WindowsAndPagesThatMayCall) {
  struct Case {
    std::string command, label, url;
    bool allowed;
  };
  // A call passes when the command has a row, the label fits a window glob and the page fits a
  // grant; the refused cases break one of these. Addresses are judged by the host a browser would
  // reach: in the case with two @ signs, what stands before the last one is user information, so
  // the host is elsewhere.test. An escaped dot counts as a dot, which lets x%2ehalvi.example in
  // and keeps app.halvi.example%2eevil.test out. The subdomain pattern covers several levels, as
  // a.b shows, but not the bare domain.
  const std::vector<Case> cases = {
      {"halvi_window_ctl", "main", "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9", true},
      {"halvi_window_ctl", "main", "https://app.halvi.example/any/where?x#y", true},
      {"halvi_window_ctl", "main", "https://app.halvi.example/list|all?ids[]=1|2&q={a}#x#y", true},
      {"plugin:window|title", "main", "https://app.halvi.example/", true},
      {"halvi_window_ctl", "main", "https://www.halvi.example/", true},
      {"halvi_window_ctl", "main", "https://shop.halvi.example/", true},   // any subdomain
      {"halvi_window_ctl", "main", "https://a.b.halvi.example/x", true},
      {"halvi_window_ctl", "main", "HTTPS://Shop.HALVI.example/", true},
      {"halvi_window_ctl", "main", "https://app.halvi.example:443/", true}, // the default port
      {"halvi_window_ctl", "main", "https://halvi.example/", false},       // bare domain
      {"halvi_window_ctl", "main", "http://app.halvi.example/", false},
      {"halvi_window_ctl", "main", "wss://app.halvi.example/", false},
      {"halvi_window_ctl", "main", "https://app.halvi.example:8443/", false},  // another port
      {"halvi_window_ctl", "main", "https://app.halvi.example.evil.test/", false},
      {"halvi_window_ctl", "main", "https://evilhalvi.example/", false},
      {"halvi_window_ctl", "main", "https://evil.test/#.halvi.example", false},
      {"halvi_window_ctl", "main", "https://x%2ehalvi.example/", true},  // the web view opens x.halvi.example
      {"halvi_window_ctl", "main", "https://app.halvi.example\\evil.test/", true},  // path /evil.test/
      {"halvi_window_ctl", "main", "https://ｓｈｏｐ.halvi.example/", true},  // full-width letters fold
      {"halvi_window_ctl", "main", "https://app.halvi%2Eexample/", true},
      {"halvi_window_ctl", "main", "https://app.halvi.example./", false},  // trailing dot
      {"halvi_window_ctl", "main", "https://app.halvi.example%2e/", false},
      {"halvi_window_ctl", "main", "https://app.hаlvi.example/", false},  // Cyrillic a
      {"halvi_window_ctl", "main", "https://app.halvi.example%2eevil.test/", false},
      {"halvi_window_ctl", "main", "https://u@app.halvi.example@elsewhere.test/landing", false},
      {"halvi_window_ctl", "main", "https://app.halvi.example:.evil.test/", false},
      {"halvi_window_ctl", "main", "https://10.0.0.5.evil.example/", false},
      {"halvi_window_ctl", "main", "", false},
      {"halvi_gate_open", "main", "halvi-app://localhost/index.html", true},  // built-in page
      {"plugin:app|version", "main", "halvi-app://localhost/index.html", true},
      {"halvi_gate_open", "halvi-battle-", "https://app.halvi.example/", true},
      {"halvi_gate_open", "halvi-battle-3", "halvi-app://localhost/index.html", true},
      {"halvi_gate_open", "private-", "https://www.halvi.example/", true},
      {"halvi_gate_open", "halvi-battle", "https://app.halvi.example/", false},
      {"halvi_gate_open", "private", "https://app.halvi.example/", false},
      {"halvi_gate_open", "halvi-game", "https://app.halvi.example/", false},
      {"plugin:app|version", "halvi-game", "https://app.halvi.example/", false},
      {"plugin:window|set_title", "main", "https://app.halvi.example/", false},  // no row
      {"plugin:window|close", "main", "halvi-app://localhost/index.html", false},
      {"plugin:webview|clear_all_browsing_data", "main", "https://app.halvi.example/", false},
      {"sivra_devtools", "main", "https://app.halvi.example/", true},  // granted, no body
      {"HALVI_WINDOW_CTL", "main", "https://app.halvi.example/", false},
      {"halvi_nonexistent", "main", "https://app.halvi.example/", false},
  };
  for (const auto& c : cases) {
    auto r = acl().check(c.command, c.label, c.url);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " " << c.label << " " << c.url;
    // The refusal names the command and not whether the window, the page or a missing row was the
    // cause. The error may be read only when there is no value.
    if (!r) {
      EXPECT_EQ(r.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Goes over the table itself rather than the lists above, so a newly granted command is covered
// without a new case.
TEST(AclCheck, EveryGrantedCommandPassesFromTheMainWindowOnTheWebOrigin) {
  for (const auto& [command, grants] : acl().allowed()) {
    EXPECT_TRUE(acl().check(command, "main", "https://app.halvi.example/app/pellor")) << command;
  }
}

TEST(AclCheck, OriginsComeFromTheSettings) {
  // Other values in the same three places: an IP address as the app origin, and shell.test as the
  // domain whose subdomains are admitted.
  auto local = halvi::shell::build_acl({"https://127.0.0.1", "https://www.shell.test", "shell.test"});
  ASSERT_TRUE(local) << local.error();
  EXPECT_TRUE(local->check("halvi_gate_open", "main", "https://127.0.0.1/app/pellor"));
  EXPECT_TRUE(local->check("halvi_gate_open", "main", "https://sub.shell.test/"));
  // The usual app origin is refused here, which shows that the patterns are filled from the
  // settings and not fixed in the data.
  EXPECT_FALSE(local->check("halvi_gate_open", "main", "https://app.halvi.example/"));
  // An origin that is not https does not compile, and building fails.
  auto http = halvi::shell::build_acl({"http://app.halvi.example", "https://www.halvi.example", "halvi.example"});
  EXPECT_FALSE(http);
}

TEST(AclBuild, MalformedDataFails) {
  // Defines a single permission, allow-x, in a single manifest; the cases below refer to it or
  // miss it.
  const std::string perms = R"({"manifests": {"__app-acl__": {"permissions": {"allow-x": {"allow": ["x"]}}}}})";
  // Each pair is the permissions text and the grants text. Two name a permission or set that isn't
  // defined, two have a remote pattern with another scheme or a port, one breaks off in mid-JSON,
  // and the last has no manifests.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {perms, R"([{"local": true, "windows": ["main"], "permissions": ["allow-y"]}])"},  // unknown permission
      {perms, R"([{"local": true, "windows": ["main"], "permissions": ["core:default"]}])"},
      {perms, R"([{"remote": ["ftp://a.test"], "windows": ["main"], "permissions": ["allow-x"]}])"},
      {perms, R"([{"remote": ["https://a.test:8443"], "windows": ["main"], "permissions": ["allow-x"]}])"},
      {perms, "[{"},
      {"{}", "[]"},
  };
  for (const auto& [p, c] : bad) EXPECT_FALSE(hf::Acl::build(p, c, settings)) << c;
  // The counterpart to the failures: the same permissions with a well-formed grant do build, so
  // the refusals above come from the part that was changed.
  auto ok = hf::Acl::build(perms, R"([{"local": true, "windows": ["main"], "permissions": ["allow-x"]}])", settings);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->check("x", "main", "halvi-app://localhost/index.html"));
  // The grant has local but no remote pattern, so a web page gets nothing from it, even on the
  // app's own origin.
  EXPECT_FALSE(ok->check("x", "main", "https://app.halvi.example/"));
  // The default tables refuse everything.
  EXPECT_EQ(hf::Acl{}.check("x", "main", "halvi-app://localhost/").error(), "Command x not allowed by ACL");
}

TEST(AclBuild, DeniedGrantWinsOverAllowed) {
  const std::string perms =
      R"({"manifests": {"__app-acl__": {"permissions": {"allow-x": {"allow": ["x"]}, "deny-x": {"deny": ["x"]}}}}})";
  // One grant gives both permissions for x, and its glob * fits any label, so neither the window
  // nor the page can be what refuses the call.
  auto acl = hf::Acl::build(perms, R"([{"local": true, "windows": ["*"], "permissions": ["allow-x", "deny-x"]}])", settings);
  ASSERT_TRUE(acl) << acl.error();
  // The denial decides although allow-x stands first in the list, and its text is the same as for
  // a command that was never granted.
  EXPECT_EQ(acl->check("x", "main", "halvi-app://localhost/index.html").error(), "Command x not allowed by ACL");
}

}  // namespace
