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

class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual const std::string& label() const = 0;

  // The web view's address, or the address of a navigation that failed (the base of the error
  // page shown in its place). Not the calling document's address: permission decisions use
  // Invocation::window, which the channel fills from the committed document.
  virtual std::expected<std::string, std::string> current_url() const = 0;
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  virtual std::expected<void, std::string> show_html(const std::string& html) = 0;
  // Leaves the web view's own error page out for failed navigations, for a window whose
  // navigation-completed handler shows one of its own. Every other window keeps it.
  virtual std::expected<void, std::string> disable_builtin_error_page() = 0;
  virtual std::expected<void, std::string> clear_browsing_data() = 0;
  virtual std::expected<void, std::string> eval(const std::string& script) = 0;

  virtual std::expected<void, std::string> set_title(const std::string& title) = 0;
  virtual std::expected<std::string, std::string> title() const = 0;
  virtual std::expected<void, std::string> set_inner_size(double width, double height) = 0;
  virtual std::expected<std::pair<double, double>, std::string> inner_size() const = 0;
  virtual std::expected<void, std::string> set_min_inner_size(double width, double height) = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<bool, std::string> is_visible() const = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  virtual std::expected<void, std::string> set_fullscreen(bool on) = 0;
  virtual std::expected<bool, std::string> is_fullscreen() const = 0;
  virtual std::expected<void, std::string> maximize() = 0;
  virtual std::expected<void, std::string> unmaximize() = 0;
  virtual std::expected<bool, std::string> is_maximized() const = 0;
  virtual std::expected<void, std::string> center() = 0;
  virtual std::expected<void, std::string> set_decorations(bool on) = 0;
  virtual std::expected<void, std::string> close() = 0;

  // success, web error status (ignored when success is true).
  virtual void on_navigation_completed(std::function<void(bool, WebErrorStatus)> handler) = 0;
  virtual void on_focus_gained(std::function<void()> handler) = 0;
};

class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  // Fails when the label exists.
  virtual std::expected<WebWindow*, std::string> create(const WindowSpec& spec) = 0;
  virtual WebWindow* find(const std::string& label) = 0;
};

}  // namespace halvi::framework
