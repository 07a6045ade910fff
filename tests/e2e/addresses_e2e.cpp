// Addresses read as the web view reads them, in the real program: start addresses that a browser
// accepts open as typed, on the address as written out again; addresses whose host a browser
// reads as another one (or as none) never reach that host, from the command line or from
// halvi_open_window; halvi_open_app_window hands the new copy the address as written out again.
// Foreign host names resolve to the fake platform too, so a visit to one would be recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

const std::string panel_address(build::panel_address);
const std::string panel_path = "/app/pellor";

std::string reporting_page(const std::string& kind) {
  return "<!doctype html><html><head><meta charset='utf-8'><script>" + FakePlatform::report_script() +
         "hvReport({kind: '" + kind + "', href: location.href, "
         "panel: '__HV_PANEL_URL' in window ? window.__HV_PANEL_URL : null});</script></head><body>" + kind +
         "</body></html>";
}

// The hosts of every request, so that a test can show that no foreign host was visited.
std::vector<std::string> foreign_hosts(const FakePlatform& platform) {
  std::vector<std::string> out;
  for (const auto& r : platform.requests()) {
    const std::string host = r.host.substr(0, r.host.find(':'));
    if (host != "app.halvi.example") out.push_back(r.host + " " + r.path);
  }
  return out;
}

TEST(StartAddress, WhatABrowserAcceptsOpensAsTypedOnTheAddressWrittenOutAgain) {
  struct Case {
    std::string typed, opened;
  };
  const std::vector<Case> cases = {
      {"https://app.halvi.example/app/pellor?name=\xd8\xb9\xd9\x84\xdb\x8c&ids[]=1|2&q=%zz&r={1}#a#b",
       "https://app.halvi.example/app/pellor?name=%D8%B9%D9%84%DB%8C&ids[]=1|2&q=%zz&r={1}#a#b"},
      {"https:\\\\app.halvi.example\\app\\pellor?standalone=1", "https://app.halvi.example/app/pellor?standalone=1"},
      {"https:app.halvi.example/app/pellor?x= y", "https://app.halvi.example/app/pellor?x=%20y"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    ASSERT_TRUE(platform.running()) << platform.error();
    platform.set_page(panel_path, reporting_page("panel"));
    ShellProcess shell;
    ASSERT_TRUE(shell.start({c.typed}));
    auto page = platform.wait_for_report(kind_is("panel"));
    ASSERT_TRUE(page) << c.typed << "\n" << shell.stderr_text();
    EXPECT_EQ((*page)["href"], c.opened);
    EXPECT_EQ((*page)["panel"], c.typed) << "the start address is the text as typed";
  }
}

TEST(StartAddress, AnotherHostAsABrowserReadsItGivesThePanelAddress) {
  const std::vector<std::string> escapes = {
      "https://u@app.halvi.example@elsewhere.test/landing",  // the host is elsewhere.test
      "https://app.halvi.example:.evil.test/escaped",        // no address: the port is no number
      "https://10.0.0.5.evil.example/landing",                // a domain, not 10.0.0.5
  };
  for (const auto& escape : escapes) {
    FakePlatform platform;
    ASSERT_TRUE(platform.running()) << platform.error();
    platform.set_page(panel_path, reporting_page("panel"));
    platform.set_page("/landing", reporting_page("landing"));
    platform.set_page("/escaped", reporting_page("landing"));
    ShellProcess shell;
    ASSERT_TRUE(shell.start({escape}));
    auto page = platform.wait_for_report(kind_is("panel"));
    ASSERT_TRUE(page) << escape << "\n" << shell.stderr_text();
    EXPECT_EQ((*page)["href"], panel_address) << escape;
    shell.stop();
    EXPECT_EQ(foreign_hosts(platform), std::vector<std::string>{}) << escape;
  }
}

class OpeningCommands : public PanelTest {};

TEST_F(OpeningCommands, OpenWindowReadsTheAddressAsTheWebViewDoes) {
  platform.set_page("/persian", reporting_page("persian"));
  platform.set_page("/app/list", reporting_page("list"));
  platform.set_page("/escaped", reporting_page("escaped"));
  platform.set_page("/landing", reporting_page("escaped"));
  platform.set_page(panel_path, command_page(R"(
const open = (url, label) => call('halvi_open_window', {url, label});
const a = {};
a.persian = await open('https://app.halvi.example/persian?name=\u0639\u0644\u06cc', 'halvi-battle-1');
a.back_slashes = await open('https:\\\\app.halvi.example\\app\\list?ids[]=1|2#a#b', 'halvi-battle-2');
a.colon_dot = await open('https://app.halvi.example:.evil.test/escaped', 'halvi-battle-3');
a.colon_hyphen = await open('https://app.halvi.example:-evil.example/escaped', 'halvi-battle-4');
a.port = await open('https://app.halvi.example:x/p', 'halvi-battle-5');
a.two_at = await open('https://u@app.halvi.example@elsewhere.test/landing', 'halvi-battle-6');
a.numbers = await open('https://10.0.0.5.evil.example/landing', 'halvi-battle-7');
hvReport({kind: 'answers', a});
)"));
  ASSERT_TRUE(shell.start()) << shell.stderr_text();
  auto answers = report("answers");
  if (answers.is_null()) return;
  const auto& a = answers["a"];
  EXPECT_EQ(a["persian"]["ok"], true) << a.dump();
  EXPECT_EQ(a["back_slashes"]["ok"], true) << a.dump();
  EXPECT_EQ(a["colon_dot"]["error"], "halvi_open_window: bad address");
  EXPECT_EQ(a["colon_hyphen"]["error"], "halvi_open_window: bad address");
  EXPECT_EQ(a["port"]["error"], "halvi_open_window: bad address");
  EXPECT_EQ(a["two_at"]["error"], "halvi_open_window: foreign host refused");
  EXPECT_EQ(a["numbers"]["error"], "halvi_open_window: foreign host refused");

  auto persian = report("persian");
  EXPECT_EQ(persian["href"], "https://app.halvi.example/persian?name=%D8%B9%D9%84%DB%8C");
  auto list = report("list");
  EXPECT_EQ(list["href"], "https://app.halvi.example/app/list?ids[]=1|2#a#b");
  shell.stop();
  EXPECT_EQ(foreign_hosts(platform), std::vector<std::string>{});
}

}  // namespace
}  // namespace halvi::e2e
