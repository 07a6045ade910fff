// A window with one web view: a wxFrame holding a wxWebView on WebKitGTK, with the native
// calls wx does not wrap (top-frame user scripts, the command channel, load errors, alternate
// HTML, website data).
//
// Threads: main thread only. Native callbacks hold a token, not the window, so that a reply or
// a signal that arrives after the window closed finds it gone instead of touching freed memory:
// GLib signals are disconnected and the wx event handlers turn into no-ops when the window
// detaches, and every one of them runs through guarded() (native_guard.hpp).
#pragma once
#include <webkit2/webkit2.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core_commands.hpp"
#include "framework/document_tracker.hpp"
#include "framework/window.hpp"

namespace halvi::framework::gtk {

class GtkApp;

class GtkWebWindow final : public WebWindow {
 public:
  GtkWebWindow(GtkApp& app, const WindowSpec& spec);
  ~GtkWebWindow() override;

  // For the core commands and events.
  WindowFacts facts() const;
  void add_listener(const std::string& event, std::uint64_t handler);
  void remove_listener(const std::string& event, std::uint64_t handler);
  // Sends the event to the committed document's listeners of that name, when the tables still
  // admit that document.
  void deliver_event(const std::string& event, const OrderedJson& payload);

  // Called from the native signal trampolines.
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_load_changed(WebKitLoadEvent event);
  // Answers whether the web view's own error page is to be left out.
  bool handle_load_failed(const char* failing_uri, GError* error);
  void handle_tls_failure(GTlsCertificateFlags flags);

 private:
  // The operations behind WebWindow's front, which has checked that the window is open and
  // that sizes are valid.
  bool is_open_impl() const override { return m_attached; }
  const std::string& label_impl() const override { return m_label; }
  std::expected<std::string, std::string> current_url_impl() const override;
  std::expected<void, std::string> navigate_impl(const std::string& url) override;
  std::expected<void, std::string> show_html_impl(const std::string& html) override;
  std::expected<void, std::string> disable_builtin_error_page_impl() override;
  std::expected<void, std::string> clear_browsing_data_impl() override;
  std::expected<void, std::string> eval_impl(const std::string& script) override;

  std::expected<void, std::string> set_title_impl(const std::string& title) override;
  std::expected<std::string, std::string> title_impl() const override;
  std::expected<void, std::string> set_inner_size_impl(double width, double height) override;
  std::expected<std::pair<double, double>, std::string> inner_size_impl() const override;
  std::expected<void, std::string> set_min_inner_size_impl(double width, double height) override;
  std::expected<void, std::string> show_impl() override;
  std::expected<void, std::string> hide_impl() override;
  std::expected<bool, std::string> is_visible_impl() const override;
  std::expected<void, std::string> set_focus_impl() override;
  std::expected<void, std::string> set_fullscreen_impl(bool on) override;
  std::expected<bool, std::string> is_fullscreen_impl() const override;
  std::expected<void, std::string> maximize_impl() override;
  std::expected<void, std::string> unmaximize_impl() override;
  std::expected<bool, std::string> is_maximized_impl() const override;
  std::expected<void, std::string> center_impl() override;
  std::expected<void, std::string> set_decorations_impl(bool on) override;
  std::expected<void, std::string> close_impl() override;

  void on_navigation_completed_impl(std::function<void(bool, WebErrorStatus)> handler) override;
  void on_focus_gained_impl(std::function<void()> handler) override;

  void detach();  // disconnects every native callback; the window is closing
  void handle_activate(bool active);
  void handle_close();

  GtkApp& m_app;
  std::string m_label;
  wxFrame* m_frame = nullptr;
  wxWebView* m_web = nullptr;
  WebKitWebView* m_view = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  // Replies in flight hold a weak reference; it expires when the window closes.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  bool m_attached = false;
  // Only disable_builtin_error_page() turns the web view's own error page off.
  bool m_own_error_page = false;

  std::vector<std::function<void(bool, WebErrorStatus)>> m_navigation_handlers;
  std::vector<std::function<void()>> m_focus_handlers;
  DocumentTracker m_documents;
};

}  // namespace halvi::framework::gtk
