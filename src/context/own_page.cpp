#include "context/own_page.hpp"

#include "framework/weburl.hpp"

namespace halvi::context {

bool is_own_page(const framework::CallerWindow& caller, std::string_view panel_address) {
  auto panel = framework::parse_web_url(panel_address);
  if (!panel || !panel->has_host) return false;
  if (!caller.url_known) return false;
  auto page = framework::parse_web_url(caller.url);
  if (!page || page->scheme != "https" || !page->has_host) return false;
  if (page->host != panel->host) return false;
  return caller.label == main_window_label;
}

}  // namespace halvi::context
