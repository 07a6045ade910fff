/*
 * Compares the parsed host of the caller's page with that of the panel address, and refuses when
 * the caller's address is unknown or either address does not parse.
 */
#include "context/own_page.hpp"

#include "url/url.hpp"

namespace halvi::context {

bool is_own_page(const framework::CallerWindow& caller, std::string_view panel_address) {
  auto panel = url::parse(panel_address);
  if (!panel || !panel->has_host()) return false;
  if (!caller.url_known) return false;
  auto page = url::parse(caller.url);
  if (!page || page->scheme() != "https" || !page->has_host()) return false;
  if (page->hostname() != panel->hostname()) return false;
  return caller.label == main_window_label;
}

}  // namespace halvi::context
