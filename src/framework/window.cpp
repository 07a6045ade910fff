/*
 * Forwards each public window operation to the back end's private virtual of the same name, after
 * checks that must not differ between back ends. A call first asks is_open_impl, then checks its
 * arguments where it has such a rule, and only then reaches the _impl method, whose result or
 * error text goes back unchanged. No state is kept here; whether the window is open is asked
 * afresh on every call. The label and the two handler setters are forwarded in the header without
 * the open check.
 */
#include "framework/window.hpp"

#include <cmath>

namespace halvi::framework {
namespace {

// Returning the bare std::unexpected lets one helper serve every result type here, since it
// converts to an expected of void, bool, string or pair alike.
std::unexpected<std::string> closed() { return std::unexpected(std::string("the window is closed")); }
std::unexpected<std::string> invalid_size() { return std::unexpected(std::string("invalid size")); }
// Infinity is greater than 0, so the comparison alone would let it through; isfinite stops it, and
// NaN too.
bool positive(double v) { return std::isfinite(v) && v > 0; }
bool non_negative(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

std::expected<std::string, std::string> WebWindow::current_url() const {
  if (!is_open_impl()) return closed();
  return current_url_impl();
}

std::expected<void, std::string> WebWindow::navigate(const std::string& url) {
  if (!is_open_impl()) return closed();
  // Tested after the open check, so a closed window given an empty address reports that it is
  // closed.
  if (url.empty()) return std::unexpected(std::string("empty address"));
  return navigate_impl(url);
}

std::expected<void, std::string> WebWindow::show_html(const std::string& html) {
  if (!is_open_impl()) return closed();
  return show_html_impl(html);
}

std::expected<void, std::string> WebWindow::disable_builtin_error_page() {
  if (!is_open_impl()) return closed();
  return disable_builtin_error_page_impl();
}

std::expected<void, std::string> WebWindow::clear_browsing_data() {
  if (!is_open_impl()) return closed();
  return clear_browsing_data_impl();
}

std::expected<void, std::string> WebWindow::eval(const std::string& script) {
  if (!is_open_impl()) return closed();
  return eval_impl(script);
}

std::expected<void, std::string> WebWindow::set_title(const std::string& title) {
  if (!is_open_impl()) return closed();
  return set_title_impl(title);
}

std::expected<std::string, std::string> WebWindow::title() const {
  if (!is_open_impl()) return closed();
  return title_impl();
}

std::expected<void, std::string> WebWindow::set_inner_size(double width, double height) {
  if (!is_open_impl()) return closed();
  // One bad side refuses the whole call: 800 by 0 changes nothing, not even the width.
  if (!(positive(width) && positive(height))) return invalid_size();
  return set_inner_size_impl(width, height);
}

std::expected<std::pair<double, double>, std::string> WebWindow::inner_size() const {
  if (!is_open_impl()) return closed();
  return inner_size_impl();
}

std::expected<void, std::string> WebWindow::set_min_inner_size(double width, double height) {
  if (!is_open_impl()) return closed();
  // Zero passes here, unlike in set_inner_size, so a minimum of 0 by 600 reaches the back end.
  if (!(non_negative(width) && non_negative(height))) return invalid_size();
  return set_min_inner_size_impl(width, height);
}

std::expected<void, std::string> WebWindow::show() {
  if (!is_open_impl()) return closed();
  return show_impl();
}

std::expected<void, std::string> WebWindow::hide() {
  if (!is_open_impl()) return closed();
  return hide_impl();
}

std::expected<bool, std::string> WebWindow::is_visible() const {
  if (!is_open_impl()) return closed();
  return is_visible_impl();
}

std::expected<void, std::string> WebWindow::set_focus() {
  if (!is_open_impl()) return closed();
  return set_focus_impl();
}

std::expected<void, std::string> WebWindow::set_fullscreen(bool on) {
  if (!is_open_impl()) return closed();
  return set_fullscreen_impl(on);
}

std::expected<bool, std::string> WebWindow::is_fullscreen() const {
  if (!is_open_impl()) return closed();
  return is_fullscreen_impl();
}

std::expected<void, std::string> WebWindow::maximize() {
  if (!is_open_impl()) return closed();
  return maximize_impl();
}

std::expected<void, std::string> WebWindow::unmaximize() {
  if (!is_open_impl()) return closed();
  return unmaximize_impl();
}

std::expected<bool, std::string> WebWindow::is_maximized() const {
  if (!is_open_impl()) return closed();
  return is_maximized_impl();
}

std::expected<void, std::string> WebWindow::center() {
  if (!is_open_impl()) return closed();
  return center_impl();
}

std::expected<void, std::string> WebWindow::set_decorations(bool on) {
  if (!is_open_impl()) return closed();
  return set_decorations_impl(on);
}

// Closing is no exception to the open check: once is_open_impl answers false, a further close
// returns the error instead of reaching close_impl again.
std::expected<void, std::string> WebWindow::close() {
  if (!is_open_impl()) return closed();
  return close_impl();
}

}  // namespace halvi::framework
