// A small stand-in for the application and its windows, for unit tests of commands.
//
// FakeApp: the thread that creates it is the "main thread"; post() queues work that
// pump()/pump_until() run there, so run_on_main() from a worker thread works while the test
// pumps. emit() and exit() are recorded. FakeWindowRegistry / FakeWebWindow keep every window
// operation as plain state; a test can make an operation fail through fail_next.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace halvi::test {

class FakeWebWindow : public framework::WebWindow {
 public:
  explicit FakeWebWindow(framework::WindowSpec spec);

  // State a test may read or set.
  framework::WindowSpec spec;
  std::string url;
  bool url_readable = true;
  bool visible = false, focused = false, fullscreen = false, maximized = false, decorated = true;
  bool closed = false;
  std::optional<std::pair<double, double>> min_size;
  std::vector<std::string> calls;     // operation names in call order
  std::vector<std::string> scripts;   // eval() texts
  std::optional<std::string> html;    // the last show_html()
  bool builtin_error_page = true;
  // The next operation whose name equals fail_next.first fails with fail_next.second.
  std::optional<std::pair<std::string, std::string>> fail_next;
  std::function<void(bool, framework::WebErrorStatus)> navigation_handler;
  std::function<void()> focus_handler;

 private:
  // Behind WebWindow's front: a closed window or an invalid size never gets here.
  bool is_open_impl() const override { return !closed; }
  const std::string& label_impl() const override { return spec.label; }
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
  void on_navigation_completed_impl(std::function<void(bool, framework::WebErrorStatus)> handler) override;
  void on_focus_gained_impl(std::function<void()> handler) override;

  // Records the call; answers the planted failure, if any.
  std::expected<void, std::string> enter(const char* name);
  std::expected<void, std::string> enter(const char* name) const;
};

class FakeWindowRegistry : public framework::WindowRegistry {
 public:
  std::expected<framework::WebWindow*, std::string> create(const framework::WindowSpec& spec) override;
  framework::WebWindow* find(const std::string& label) override;
  // The fake behind a label (nullptr when none).
  FakeWebWindow* fake(const std::string& label);
  // Shorthand: a visible-or-not window with this label on this address.
  FakeWebWindow& add(const std::string& label, const std::string& url, bool visible = false);

  std::map<std::string, std::unique_ptr<FakeWebWindow>> windows;
};

class FakeApp : public framework::App {
 public:
  FakeApp();
  ~FakeApp() override;

  // Runs queued main-thread work (call from the creating thread). Answers how many ran.
  int pump();
  // How many queued jobs pump() has run so far.
  int jobs_run() const { return m_jobs_run; }
  // Pumps until pred() holds or the time-out passes; answers pred().
  bool pump_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

  FakeWindowRegistry registry;
  struct Event {
    std::string name;
    nlohmann::json payload;
  };
  std::vector<Event> events() const;
  std::optional<int> exit_code() const;
  std::optional<std::string> failure() const;  // the error of fail(), once called
  bool loop_gone = false;  // post() then answers false

 private:
  bool post_impl(std::function<void()> fn) override;
  bool on_main_thread_impl() const override;
  void emit_impl(const std::string& name, const nlohmann::ordered_json& payload) override;
  bool exit_impl(int code) override;
  bool fail_impl(std::string error) override;
  framework::WindowRegistry& windows_impl() override { return registry; }

  std::thread::id m_main = std::this_thread::get_id();
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_queue;
  std::vector<Event> m_events;
  std::optional<int> m_exit;
  int m_jobs_run = 0;  // creating thread only
  std::optional<std::string> m_failure;
};

}  // namespace halvi::test
