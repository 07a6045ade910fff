#include "framework/document_tracker.hpp"

#include "url/url.hpp"

namespace halvi::framework {

std::optional<NavigationOutcome> DocumentTracker::load_changed(LoadEvent event, std::string_view uri) {
  // At commit the web view's address is the final one of the new document: the only moment it
  // names the document that is there. A new document has none of the old one's listeners.
  if (event == LoadEvent::committed) {
    m_committed = std::string(uri);
    m_listeners.clear();
  }
  if (m_skip_initial_blank) {
    const bool blank = uri == "about:blank";
    // A first navigation that fails before it commits leaves the address at "about:blank": its
    // failure must still be reported.
    const bool failed = m_load_error.has_value();
    if (blank && event != LoadEvent::started && !failed) return std::nullopt;
    if ((!blank && event == LoadEvent::committed) || (failed && event == LoadEvent::finished))
      m_skip_initial_blank = false;
  }
  if (event == LoadEvent::started) {
    m_load_error.reset();
    m_failed.reset();
  }
  if (event == LoadEvent::committed) m_failed.reset();
  if (event != LoadEvent::finished) return std::nullopt;
  NavigationOutcome outcome{!m_load_error.has_value(), m_load_error.value_or(0)};
  m_load_error.reset();
  return outcome;
}

void DocumentTracker::load_failed(std::string_view failing_uri, WebErrorStatus status) {
  // As in WebView2, the address that failed is the base of whatever is shown in its place.
  if (!failing_uri.empty()) m_failed = std::string(failing_uri);
  if (!m_load_error) m_load_error = status;
}

void DocumentTracker::tls_failed(WebErrorStatus status) { m_load_error = status; }

std::optional<std::string> DocumentTracker::caller_address(std::string_view document_url) const {
  if (!m_committed || !same_origin(*m_committed, document_url)) return std::nullopt;
  // The sender's own address: an older document of the same origin is judged as itself, and a
  // page that changed its address within its origin (history.pushState) as it now is.
  return std::string(document_url);
}

void DocumentTracker::add_listener(const std::string& event, std::uint64_t handler) {
  m_listeners.emplace(event, handler);
}

void DocumentTracker::remove_listener(const std::string& event, std::uint64_t handler) {
  auto [from, to] = m_listeners.equal_range(event);
  for (auto it = from; it != to;) it = it->second == handler ? m_listeners.erase(it) : std::next(it);
}

std::vector<std::uint64_t> DocumentTracker::listeners(const std::string& event) const {
  std::vector<std::uint64_t> ids;
  auto [from, to] = m_listeners.equal_range(event);
  for (auto it = from; it != to; ++it) ids.push_back(it->second);
  return ids;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto x = url::parse(a);
  auto y = url::parse(b);
  // Addresses without a host have opaque origins, which match nothing. host() holds the port.
  if (!x || !y || !x->has_host() || !y->has_host()) return false;
  return x->scheme() == y->scheme() && x->host() == y->host();
}

}  // namespace halvi::framework
