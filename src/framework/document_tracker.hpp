// What a web view's load events leave behind, kept apart from the web view so that it can be
// tested alone: the address of the document that is actually there (the committed one), the
// address of a navigation that failed (the base of the error page), the outcome of the
// navigation in progress, and the event listeners of the committed document.
//
// Why the committed address: the web view's own address already names a navigation that has
// only started (and follows its redirects), and a failed or cancelled navigation leaves the old
// document in place. Neither is the document that is still there and still calling; permission,
// own-page and event decisions are made on the committed document alone.
//
// Threads: main thread (where the web view raises its load events and its messages).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/window.hpp"

namespace halvi::framework {

// WebKit's load events, in the order one navigation raises them.
enum class LoadEvent { started, redirected, committed, finished };

struct NavigationOutcome {
  bool success = true;
  WebErrorStatus status = 0;  // 0 when success
  bool operator==(const NavigationOutcome&) const = default;
};

class DocumentTracker {
 public:
  // skip_initial_blank: the web view first shows "about:blank" on its own, and that load is no
  // navigation of ours (its outcome is not reported).
  explicit DocumentTracker(bool skip_initial_blank) : m_skip_initial_blank(skip_initial_blank) {}

  // One load event with the web view's address at that moment. Answers the navigation's outcome
  // when it finished and is to be reported.
  std::optional<NavigationOutcome> load_changed(LoadEvent event, std::string_view uri);
  // The navigation failed (or was cancelled); load_changed(finished) follows.
  void load_failed(std::string_view failing_uri, WebErrorStatus status);
  // A certificate failure, reported before load_failed: its status is the more precise one.
  void tls_failed(WebErrorStatus status);

  // The address of the document that is there: set at each commit, and only then.
  const std::optional<std::string>& committed_url() const { return m_committed; }
  // The address that failed last, until the next navigation starts or commits.
  const std::optional<std::string>& failed_url() const { return m_failed; }

  // The address a call is judged on, given the address that the calling document's own script
  // read and sent with it: that address, when it has the origin (scheme, host and port) of the
  // committed document; none when no document committed yet, when either does not parse, or
  // when the origins differ (the call comes from a document that is no longer, or not yet, the
  // committed one).
  std::optional<std::string> caller_address(std::string_view document_url) const;

  // Event listeners of the committed document; a commit clears them (the page that registered
  // them is gone).
  void add_listener(const std::string& event, std::uint64_t handler);
  void remove_listener(const std::string& event, std::uint64_t handler);
  std::vector<std::uint64_t> listeners(const std::string& event) const;
  void clear_listeners() { m_listeners.clear(); }

 private:
  bool m_skip_initial_blank;
  std::optional<std::string> m_committed;
  std::optional<std::string> m_failed;
  std::optional<WebErrorStatus> m_load_error;
  std::multimap<std::string, std::uint64_t> m_listeners;
};

// Scheme, host and port agree (both addresses parse).
bool same_origin(std::string_view a, std::string_view b);

}  // namespace halvi::framework
