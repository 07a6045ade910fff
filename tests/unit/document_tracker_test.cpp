// The committed-address bookkeeping of a web view, driven by its load events as WebKit raises
// them: which address a call is judged on, what the error page is based on, which outcomes are
// reported, and whose listeners are kept.
#include <gtest/gtest.h>

#include <variant>

#include "framework/document_tracker.hpp"

namespace hf = halvi::framework;
using hf::LoadEvent;
using hf::NavigationOutcome;

namespace {

// This address and panel_other_page differ in path and query but share scheme and host, so a call
// between them passes the origin check. The evil address has another host, and the blank one has
// no host at all. The expected calls in the table rest on these differences, so a changed host
// here changes what the cases show.
const std::string panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";
const std::string panel_other_page = "https://app.halvi.example/other";
const std::string evil = "https://evil.example/page";
const std::string blank = "about:blank";

struct Load {
  LoadEvent event;
  std::string uri;
};
// The status is the one expected in the report, unless a certificate failure came just before:
// Tls{2} followed by Fail{panel, 5} is reported as 2.
struct Fail {
  std::string uri;
  hf::WebErrorStatus status;
};
// It has no address of its own. The failed address in the certificate case comes from the Fail
// step that follows.
struct Tls {
  hf::WebErrorStatus status;
};
using Step = std::variant<Load, Fail, Tls>;

Load started(std::string uri) { return {LoadEvent::started, std::move(uri)}; }
Load redirected(std::string uri) { return {LoadEvent::redirected, std::move(uri)}; }
Load committed(std::string uri) { return {LoadEvent::committed, std::move(uri)}; }
Load finished(std::string uri) { return {LoadEvent::finished, std::move(uri)}; }

// The web view's own first load, before the window's address.
const std::vector<Step> initial_blank = {started(blank), committed(blank), finished(blank)};
// The first list is taken by value, so extending a shared history such as on_evil leaves it
// unchanged for the other cases.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
// Objects at namespace scope in one source file are initialized in the order they are written, so
// this must stay below the addresses and the blank history it copies. Its six steps lead to one
// reported outcome, the success for evil, because the blank load reports nothing.
const std::vector<Step> on_evil = then(initial_blank, {started(evil), committed(evil), finished(evil)});

struct Case {
  std::string name;
  std::vector<Step> steps;
  // Both describe the tracker after the last step. None for committed means that no document was
  // ever committed, as when the very first load fails.
  std::optional<std::string> committed, failed;
  // These are the outcomes returned by load_changed, in order. A failure is not reported by its
  // Fail step but by the finished event after it: started, Fail with 12 and finished give one
  // {false, 12}.
  std::vector<NavigationOutcome> reported;
  // Calls from a document with this address, and the address they are judged on (none: refused).
  std::vector<std::pair<std::string, std::optional<std::string>>> calls;
};

// An address becomes the committed one at its committed event, not when it starts or is
// redirected. A caller of the same origin as the committed document is judged on its own address:
// with panel committed, panel_other_page is judged as panel_other_page. A caller of another origin
// gets none, and so does a blank one even while the blank page is committed.
TEST(DocumentTracker, CallsAreJudgedOnTheCommittedDocumentOnly) {
  const NavigationOutcome ok{true, 0};
  const std::vector<Case> cases = {
      {"a navigation that commits, after a redirect",
       then(initial_blank, {started(panel_other_page), redirected(panel), committed(panel), finished(panel)}),
       panel, std::nullopt, {ok},
       {{panel, panel}, {panel_other_page, panel_other_page}, {evil, std::nullopt}, {"", std::nullopt}}},
      {"a navigation that has only started (pending)", then(on_evil, {started(panel)}), evil, std::nullopt, {ok},
       {{evil, evil}, {panel, std::nullopt}}},
      {"a navigation redirected, not yet committed", then(on_evil, {started(panel_other_page), redirected(panel)}),
       evil, std::nullopt, {ok}, {{evil, evil}, {panel, std::nullopt}}},
      {"a navigation stopped (cancelled)", then(on_evil, {started(panel), Fail{panel, 14}, finished(evil)}), evil,
       panel, {ok, {false, 14}}, {{evil, evil}, {panel, std::nullopt}}},
      {"a navigation that fails", then(on_evil, {started(panel), Fail{panel, 12}, finished(evil)}), evil, panel,
       {ok, {false, 12}}, {{evil, evil}, {panel, std::nullopt}}},
      {"the error page shown in place of the failed address",
       then(on_evil, {started(panel), Fail{panel, 12}, finished(evil), started(panel), committed(panel),
                      finished(panel)}),
       panel, std::nullopt, {ok, {false, 12}, ok}, {{panel, panel}, {evil, std::nullopt}}},
      {"a failure before the first commit",
       then(initial_blank, {started(panel), Fail{panel, 12}, finished(blank)}), blank, panel, {{false, 12}},
       {{panel, std::nullopt}, {blank, std::nullopt}}},
      {"a failure before any commit at all", {started(panel), Fail{panel, 12}, finished(panel)}, std::nullopt, panel,
       {{false, 12}}, {{panel, std::nullopt}}},
      {"a certificate failure keeps its own status",
       then(on_evil, {started(panel), Tls{2}, Fail{panel, 5}, finished(evil)}), evil, panel, {ok, {false, 2}},
       {{panel, std::nullopt}}},
      {"a new navigation forgets the failed address",
       then(on_evil, {started(panel), Fail{panel, 12}, finished(evil), started(panel_other_page)}), evil,
       std::nullopt, {ok, {false, 12}}, {{evil, evil}}},
      {"calls from the old document handled after the next commit",
       then(on_evil, {started(panel), committed(panel), started(panel_other_page), committed(panel_other_page)}),
       panel_other_page, std::nullopt, {ok}, {{evil, std::nullopt}, {panel, panel}, {panel_other_page, panel_other_page}}},
      {"the initial blank page is not reported", initial_blank, blank, std::nullopt, {}, {{blank, std::nullopt}}},
  };
  for (const auto& c : cases) {
    // Each case gets a new tracker, so no address or failure leaks from one row into the next.
    hf::DocumentTracker tracker(true);
    std::vector<NavigationOutcome> reported;
    for (const auto& step : c.steps) {
      if (const auto* load = std::get_if<Load>(&step)) {
        // Events without an outcome add nothing, so the comparison below catches an extra report
        // as well as a lost one.
        if (auto outcome = tracker.load_changed(load->event, load->uri)) reported.push_back(*outcome);
      } else if (const auto* fail = std::get_if<Fail>(&step)) {
        tracker.load_failed(fail->uri, fail->status);
      } else {
        // The two branches above have ruled out Load and Fail, so this get cannot throw. Another
        // kind of step would need its own branch before it.
        tracker.tls_failed(std::get<Tls>(step).status);
      }
    }
    // State is compared only after the last step, so a case about a moment in between has to end
    // there, as the pending one does right after started.
    EXPECT_EQ(tracker.committed_url(), c.committed) << c.name;
    EXPECT_EQ(tracker.failed_url(), c.failed) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
    for (const auto& [sender, judged_on] : c.calls)
      EXPECT_EQ(tracker.caller_address(sender), judged_on) << c.name << ", a call from " << sender;
  }
}

TEST(DocumentTracker, ListenersLastUntilTheNextCommit) {
  hf::DocumentTracker tracker(false);
  // The commit comes before any listener is added, because a commit empties the list.
  tracker.load_changed(LoadEvent::committed, panel);
  tracker.add_listener("t:ping", 1);
  tracker.add_listener("t:ping", 2);
  tracker.add_listener("t:other", 1);
  tracker.remove_listener("t:ping", 2);
  EXPECT_EQ(tracker.listeners("t:ping"), std::vector<std::uint64_t>{1});
  // A navigation that starts, is redirected, fails or is cancelled leaves the document in place.
  tracker.load_changed(LoadEvent::started, evil);
  tracker.load_changed(LoadEvent::redirected, evil);
  tracker.load_failed(evil, 14);
  tracker.load_changed(LoadEvent::finished, panel);
  EXPECT_EQ(tracker.listeners("t:ping"), std::vector<std::uint64_t>{1});
  tracker.load_changed(LoadEvent::started, panel_other_page);
  // The new page has the same origin as the old one, yet its commit still drops the listeners:
  // they belong to the document, not to the origin.
  tracker.load_changed(LoadEvent::committed, panel_other_page);
  EXPECT_TRUE(tracker.listeners("t:ping").empty());
  EXPECT_TRUE(tracker.listeners("t:other").empty());
}

// Path, query, fragment and user name play no part, the host is compared without regard to case,
// and a port left out counts as the default of the scheme: https with :443 matches https without a
// port, while :8443 does not.
TEST(DocumentTracker, OriginsAgreeOnSchemeHostAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"https://app.halvi.example/x", "https://app.halvi.example/y?q#f", true},
      {"https://app.halvi.example/", "https://APP.halvi.example:443/", true},
      {"https://app.halvi.example/", "https://app.halvi.example:8443/", false},
      {"https://app.halvi.example/", "http://app.halvi.example/", false},
      {"https://app.halvi.example/", "https://www.halvi.example/", false},
      {"https://app.halvi.example/", "https://user@app.halvi.example/", true},
      {"halvi-app://localhost/index.html", "halvi-app://localhost/other.html", true},
      {"halvi-app://localhost/index.html", "https://localhost/index.html", false},
      {"about:blank", "about:blank", false},  // no host: an opaque origin matches nothing
      {"data:text/html,x", "data:text/html,x", false},
      {"", "", false},
      {"https://app.halvi.example/", "not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hf::same_origin(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The swapped call shows that the order of arguments does not matter. A comparison that filled
    // in the default port on one side only would pass one direction and fail the other.
    EXPECT_EQ(hf::same_origin(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
