#include "fake_app.hpp"

namespace halvi::test {

using framework::WebErrorStatus;

FakeWebWindow::FakeWebWindow(framework::WindowSpec s) : spec(std::move(s)), url(spec.url), visible(spec.visible) {}

std::expected<void, std::string> FakeWebWindow::enter(const char* name) {
  calls.emplace_back(name);
  if (fail_next && fail_next->first == name) {
    auto error = fail_next->second;
    fail_next.reset();
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, std::string> FakeWebWindow::enter(const char* name) const {
  return const_cast<FakeWebWindow*>(this)->enter(name);
}

std::expected<std::string, std::string> FakeWebWindow::current_url_impl() const {
  if (auto r = enter("current_url"); !r) return std::unexpected(r.error());
  if (!url_readable) return std::unexpected(std::string("web view is gone"));
  return url;
}
std::expected<void, std::string> FakeWebWindow::navigate_impl(const std::string& to) {
  auto r = enter("navigate");
  if (r) url = to;
  return r;
}
std::expected<void, std::string> FakeWebWindow::show_html_impl(const std::string& text) {
  auto r = enter("show_html");
  if (r) html = text;
  return r;
}
std::expected<void, std::string> FakeWebWindow::disable_builtin_error_page_impl() {
  auto r = enter("disable_builtin_error_page");
  if (r) builtin_error_page = false;
  return r;
}
std::expected<void, std::string> FakeWebWindow::clear_browsing_data_impl() { return enter("clear_browsing_data"); }
std::expected<void, std::string> FakeWebWindow::eval_impl(const std::string& script) {
  auto r = enter("eval");
  if (r) scripts.push_back(script);
  return r;
}
std::expected<void, std::string> FakeWebWindow::set_title_impl(const std::string& t) {
  auto r = enter("set_title");
  if (r) spec.title = t;
  return r;
}
std::expected<std::string, std::string> FakeWebWindow::title_impl() const {
  if (auto r = enter("title"); !r) return std::unexpected(r.error());
  return spec.title;
}
std::expected<void, std::string> FakeWebWindow::set_inner_size_impl(double w, double h) {
  auto r = enter("set_inner_size");
  if (r) spec.width = w, spec.height = h;
  return r;
}
std::expected<std::pair<double, double>, std::string> FakeWebWindow::inner_size_impl() const {
  if (auto r = enter("inner_size"); !r) return std::unexpected(r.error());
  return std::pair{spec.width, spec.height};
}
std::expected<void, std::string> FakeWebWindow::set_min_inner_size_impl(double w, double h) {
  auto r = enter("set_min_inner_size");
  if (r) min_size = std::pair{w, h};
  return r;
}
std::expected<void, std::string> FakeWebWindow::show_impl() {
  auto r = enter("show");
  if (r) visible = true;
  return r;
}
std::expected<void, std::string> FakeWebWindow::hide_impl() {
  auto r = enter("hide");
  if (r) visible = false;
  return r;
}
std::expected<bool, std::string> FakeWebWindow::is_visible_impl() const {
  if (auto r = enter("is_visible"); !r) return std::unexpected(r.error());
  return visible;
}
std::expected<void, std::string> FakeWebWindow::set_focus_impl() {
  auto r = enter("set_focus");
  if (r) focused = true;
  return r;
}
std::expected<void, std::string> FakeWebWindow::set_fullscreen_impl(bool on) {
  auto r = enter("set_fullscreen");
  if (r) fullscreen = on;
  return r;
}
std::expected<bool, std::string> FakeWebWindow::is_fullscreen_impl() const {
  if (auto r = enter("is_fullscreen"); !r) return std::unexpected(r.error());
  return fullscreen;
}
std::expected<void, std::string> FakeWebWindow::maximize_impl() {
  auto r = enter("maximize");
  if (r) maximized = true;
  return r;
}
std::expected<void, std::string> FakeWebWindow::unmaximize_impl() {
  auto r = enter("unmaximize");
  if (r) maximized = false;
  return r;
}
std::expected<bool, std::string> FakeWebWindow::is_maximized_impl() const {
  if (auto r = enter("is_maximized"); !r) return std::unexpected(r.error());
  return maximized;
}
std::expected<void, std::string> FakeWebWindow::center_impl() { return enter("center"); }
std::expected<void, std::string> FakeWebWindow::set_decorations_impl(bool on) {
  auto r = enter("set_decorations");
  if (r) decorated = on;
  return r;
}
std::expected<void, std::string> FakeWebWindow::close_impl() {
  auto r = enter("close");
  if (r) closed = true;
  return r;
}
void FakeWebWindow::on_navigation_completed_impl(std::function<void(bool, WebErrorStatus)> handler) {
  navigation_handler = std::move(handler);
}
void FakeWebWindow::on_focus_gained_impl(std::function<void()> handler) { focus_handler = std::move(handler); }

std::expected<framework::WebWindow*, std::string> FakeWindowRegistry::create(const framework::WindowSpec& spec) {
  if (windows.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
  auto& slot = windows[spec.label];
  slot = std::make_unique<FakeWebWindow>(spec);
  return slot.get();
}

framework::WebWindow* FakeWindowRegistry::find(const std::string& label) { return fake(label); }

FakeWebWindow* FakeWindowRegistry::fake(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() || it->second->closed ? nullptr : it->second.get();
}

FakeWebWindow& FakeWindowRegistry::add(const std::string& label, const std::string& url, bool visible) {
  framework::WindowSpec spec;
  spec.label = label;
  spec.url = url;
  spec.visible = visible;
  auto& slot = windows[label];
  slot = std::make_unique<FakeWebWindow>(spec);
  return *slot;
}

FakeApp::FakeApp() = default;
FakeApp::~FakeApp() = default;

bool FakeApp::post_impl(std::function<void()> fn) {
  // Notified under the lock: once the queued work has been pumped, the poster no longer
  // touches this App, so a test may end it.
  std::lock_guard lock(m_mutex);
  if (loop_gone) return false;
  m_queue.push_back(std::move(fn));
  m_posted.notify_all();
  return true;
}

bool FakeApp::on_main_thread_impl() const { return std::this_thread::get_id() == m_main; }

void FakeApp::emit_impl(const std::string& name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(m_mutex);
  m_events.push_back({name, payload});
}

bool FakeApp::exit_impl(int code) {
  std::lock_guard lock(m_mutex);
  m_exit = code;
  return true;
}

bool FakeApp::fail_impl(std::string error) {
  std::lock_guard lock(m_mutex);
  m_failure = std::move(error);
  return true;
}

int FakeApp::pump() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_queue);
  }
  for (auto& fn : batch) fn();
  m_jobs_run += static_cast<int>(batch.size());
  return static_cast<int>(batch.size());
}

bool FakeApp::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (pred()) return true;
    std::unique_lock lock(m_mutex);
    // Wake on new work; the short bound re-tests pred for state changed off the queue.
    m_posted.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
    if (std::chrono::steady_clock::now() > until) {
      lock.unlock();
      pump();
      return pred();
    }
  }
}

std::vector<FakeApp::Event> FakeApp::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(m_mutex);
  return m_exit;
}

std::optional<std::string> FakeApp::failure() const {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

}  // namespace halvi::test
