// The App on wxWidgets: the wx application and its loop on the main thread, the windows by
// label, the command channel's shared parts (key, permission check, handler) and events.
//
// Threads: post(), run_on_main(), emit() and exit() from any thread; the rest on the main thread.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/application.hpp"
#include "framework/core_commands.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/main_loop_gate.hpp"
#include <wx/icon.h>

namespace halvi::framework::gtk {

class GtkApp final : public App, public WindowRegistry, public CoreHost {
 public:
  explicit GtkApp(ApplicationSpec spec);
  ~GtkApp() override;

  // Runs the loop; answers the exit code or the setup step's error.
  std::expected<int, std::string> run();

  // WindowRegistry
  std::expected<WebWindow*, std::string> create(const WindowSpec& spec) override;
  WebWindow* find(const std::string& label) override;

  // CoreHost
  std::vector<std::string> window_labels() override;
  std::optional<WindowFacts> window_facts(const std::string& label) override;
  std::expected<void, std::string> toggle_maximize(const std::string& label) override;
  std::expected<void, std::string> add_listener(const std::string& label, const std::string& event,
                                                std::uint64_t handler) override;
  void remove_listener(const std::string& label, const std::string& event, std::uint64_t handler) override;
  void emit_event(const std::string& event, const OrderedJson& payload) override;
  void emit_event_to(const std::string& target, const std::string& event, const OrderedJson& payload) override;

  // For the windows.
  const std::string& channel_key() const { return m_channel_key; }
  const std::string& global_script_text() const { return m_global_script; }
  const AppContext& context() const { return m_spec.context; }
  const wxIcon& default_icon() const { return m_icon; }
  std::shared_ptr<MainLoopGate> loop_gate() const { return m_gate; }
  std::expected<void, std::string> acl_check(const std::string& command, const std::string& label,
                                             const std::string& url) const;
  void route(Invocation& inv);
  // The window's frame is closing: forget it now, free it once the loop is idle.
  void window_closing(GtkWebWindow* window);

 private:
  bool post_impl(std::function<void()> fn) override;
  bool on_main_thread_impl() const override;
  void emit_impl(const std::string& name, const nlohmann::ordered_json& payload) override;
  bool exit_impl(int code) override;
  bool fail_impl(std::string error) override;
  WindowRegistry& windows_impl() override { return *this; }

  void start();            // the setup step, once the loop runs
  void end_loop(int code);  // closes every window and leaves the loop

  ApplicationSpec m_spec;
  Identity m_identity;
  std::string m_channel_key;
  std::string m_global_script;
  wxIcon m_icon;
  std::shared_ptr<MainLoopGate> m_gate = std::make_shared<MainLoopGate>();

  std::map<std::string, std::unique_ptr<GtkWebWindow>> m_windows;
  std::vector<std::unique_ptr<GtkWebWindow>> m_closed;
  int m_exit_code = 0;
  std::optional<std::string> m_setup_error;
};

}  // namespace halvi::framework::gtk
