// Windows with one web view each, by label. Every operation answers success or an error text.
//
// Threads: main thread only. From another thread, go through App::run_on_main and look the
// window up by label there, so that a window closed meanwhile is found missing instead of used.
#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace halvi::framework {

// WebView2's web-error status numbering (0 unknown ... 14 operation canceled ... 18).
using WebErrorStatus = int;

struct WindowSpec {
  std::string label;
  std::string title;
  // A web address, or an address of the built-in scheme ("halvi-app://localhost/index.html").
  // Empty: the web view stays on the toolkit's blank page (its engine starting all the same)
  // until navigate() gives its first address.
  std::string url;
  double width = 800, height = 600;  // inner size, logical units
  std::optional<std::pair<double, double>> min_inner_size;
  bool visible = true;
  bool centered = false;
  // Injected into the top frame only, at document start, before any page script.
  std::string init_script;
};

// The window every caller sees. The public operations are the same for every back end: a
// closed window fails every one with "the window is closed", and sizes that are no finite
// number (NaN, infinities) or negative are refused with "invalid size" before the back end is
// asked; back ends implement the private _impl operations and may rely on both.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  const std::string& label() const { return label_impl(); }

  // The web view's address, or the address of a navigation that failed (the base of the error
  // page shown in its place). Not the calling document's address: permission decisions use
  // Invocation::window, which the channel fills from the committed document.
  std::expected<std::string, std::string> current_url() const;
  std::expected<void, std::string> navigate(const std::string& url);  // "empty address" when empty
  std::expected<void, std::string> show_html(const std::string& html);
  // Leaves the web view's own error page out for failed navigations, for a window whose
  // navigation-completed handler shows one of its own. Every other window keeps it.
  std::expected<void, std::string> disable_builtin_error_page();
  std::expected<void, std::string> clear_browsing_data();
  std::expected<void, std::string> eval(const std::string& script);

  std::expected<void, std::string> set_title(const std::string& title);
  std::expected<std::string, std::string> title() const;
  std::expected<void, std::string> set_inner_size(double width, double height);  // both above 0
  std::expected<std::pair<double, double>, std::string> inner_size() const;
  std::expected<void, std::string> set_min_inner_size(double width, double height);  // both 0 or more
  std::expected<void, std::string> show();
  std::expected<void, std::string> hide();
  std::expected<bool, std::string> is_visible() const;
  std::expected<void, std::string> set_focus();
  std::expected<void, std::string> set_fullscreen(bool on);
  std::expected<bool, std::string> is_fullscreen() const;
  std::expected<void, std::string> maximize();
  std::expected<void, std::string> unmaximize();
  std::expected<bool, std::string> is_maximized() const;
  std::expected<void, std::string> center();
  std::expected<void, std::string> set_decorations(bool on);
  std::expected<void, std::string> close();

  // success, web error status (ignored when success is true).
  void on_navigation_completed(std::function<void(bool, WebErrorStatus)> handler) {
    on_navigation_completed_impl(std::move(handler));
  }
  void on_focus_gained(std::function<void()> handler) { on_focus_gained_impl(std::move(handler)); }

 protected:
  WebWindow() = default;

 private:
  // False once the window has closed (or is closing).
  virtual bool is_open_impl() const = 0;
  virtual const std::string& label_impl() const = 0;
  virtual std::expected<std::string, std::string> current_url_impl() const = 0;
  virtual std::expected<void, std::string> navigate_impl(const std::string& url) = 0;
  virtual std::expected<void, std::string> show_html_impl(const std::string& html) = 0;
  virtual std::expected<void, std::string> disable_builtin_error_page_impl() = 0;
  virtual std::expected<void, std::string> clear_browsing_data_impl() = 0;
  virtual std::expected<void, std::string> eval_impl(const std::string& script) = 0;
  virtual std::expected<void, std::string> set_title_impl(const std::string& title) = 0;
  virtual std::expected<std::string, std::string> title_impl() const = 0;
  virtual std::expected<void, std::string> set_inner_size_impl(double width, double height) = 0;
  virtual std::expected<std::pair<double, double>, std::string> inner_size_impl() const = 0;
  virtual std::expected<void, std::string> set_min_inner_size_impl(double width, double height) = 0;
  virtual std::expected<void, std::string> show_impl() = 0;
  virtual std::expected<void, std::string> hide_impl() = 0;
  virtual std::expected<bool, std::string> is_visible_impl() const = 0;
  virtual std::expected<void, std::string> set_focus_impl() = 0;
  virtual std::expected<void, std::string> set_fullscreen_impl(bool on) = 0;
  virtual std::expected<bool, std::string> is_fullscreen_impl() const = 0;
  virtual std::expected<void, std::string> maximize_impl() = 0;
  virtual std::expected<void, std::string> unmaximize_impl() = 0;
  virtual std::expected<bool, std::string> is_maximized_impl() const = 0;
  virtual std::expected<void, std::string> center_impl() = 0;
  virtual std::expected<void, std::string> set_decorations_impl(bool on) = 0;
  virtual std::expected<void, std::string> close_impl() = 0;
  virtual void on_navigation_completed_impl(std::function<void(bool, WebErrorStatus)> handler) = 0;
  virtual void on_focus_gained_impl(std::function<void()> handler) = 0;
};

class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  // Fails when the label exists.
  virtual std::expected<WebWindow*, std::string> create(const WindowSpec& spec) = 0;
  virtual WebWindow* find(const std::string& label) = 0;
};

}  // namespace halvi::framework
