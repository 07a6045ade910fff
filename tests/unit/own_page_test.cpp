#include "context/own_page.hpp"

#include <gtest/gtest.h>

namespace hf = halvi::framework;
using halvi::context::is_own_page;

namespace {

constexpr std::string_view panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

struct Case {
  std::string label;
  std::string url;
  bool url_known;
  bool own;
};

TEST(IsOwnPage, MainWindowOnPanelHostOverHttpsOnly) {
  const std::vector<Case> cases = {
      {"main", "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9", true, true},
      {"main", "https://app.halvi.example:8443/elsewhere?q=1#f", true, true},  // port and path ignored
      {"main", "https://app.halvi.example/app/pellor?tab=a|b&ids[]=1#x#y", true, true},
      {"main", "https://user:pw@app.halvi.example/", true, true},              // user information ignored
      {"main", "HTTPS://APP.Halvi.Example/app", true, true},                   // parser normalises case
      {"main", "https://app.halvi.example:443", true, true},
      {"main", "http://app.halvi.example/app/pellor", true, false},
      {"main", "wss://app.halvi.example/", true, false},
      {"main", "https://www.halvi.example/app/pellor", true, false},
      {"main", "https://halvi.example/", true, false},
      {"main", "https://evil.app.halvi.example/", true, false},
      {"main", "https://app.halvi.example.evil.test/", true, false},
      {"main", "https://app.halvi.example./", true, false},
      {"main", "halvi-app://localhost/index.html", true, false},
      {"main", "https://app.halvi.example/", false, false},   // address could not be read
      {"main", "", true, false},
      {"main", "not an address", true, false},
      // the host as a browser reads it
      {"main", "https://app.halvi.example\\@evil.test/", true, true},  // "\\" ends the host
      {"main", "https://app.halvi.example/\tx", true, true},
      {"main", "https://ａｐｐ.halvi.example/", true, true},  // full-width letters fold
      {"main", "https://app%2Ehalvi.example/", true, true},
      {"main", "https://%61pp.halvi.example/", true, true},
      {"main", "https://app.halvi.example@evil.test/", true, false},
      {"main", "https://аpp.halvi.example/", true, false},  // Cyrillic a
      {"main", "https://app.halvi.example%2e/", true, false},    // trailing dot
      {"main", "https://app.halvi.example:.evil.test/", true, false},
      {"main", "https://10.0.0.5.evil.example/", true, false},
      {"halvi-game", "https://app.halvi.example/app/pellor", true, false},
      {"Main", "https://app.halvi.example/app/pellor", true, false},
      {"main ", "https://app.halvi.example/app/pellor", true, false},
      {"private-1", "https://app.halvi.example/app/pellor", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page(hf::CallerWindow{c.label, c.url, c.url_known}, panel), c.own)
        << c.label << " " << c.url << " known=" << c.url_known;
  }
}

TEST(IsOwnPage, UnreadablePanelAddressFailsEverything) {
  const hf::CallerWindow caller{"main", "https://app.halvi.example/app/pellor", true};
  for (std::string_view bad : {"", "app.halvi.example/app/pellor", "https://app halvi/", "mailto:x@y"}) {
    EXPECT_FALSE(is_own_page(caller, bad)) << bad;
  }
  // The host comes from the setting, not from a fixed name.
  EXPECT_TRUE(is_own_page(hf::CallerWindow{"main", "https://127.0.0.1:9443/p", true}, "https://127.0.0.1/app"));
}

}  // namespace
