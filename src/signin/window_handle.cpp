#include "signin/window_handle.hpp"

#include <functional>
#include <future>
#include <memory>

#include "framework/window.hpp"

namespace halvi::signin {
namespace {

using WindowOp = std::function<bool(framework::WebWindow&)>;

// Runs op on the labelled window: directly on the main thread (its result), else handed over
// to the main thread without waiting (whether the hand-over worked).
bool request(framework::App& app, const std::string& label, WindowOp op) {
  auto run = [&app, label, op = std::move(op)] {
    framework::WebWindow* window = app.windows().find(label);
    return window != nullptr && op(*window);
  };
  if (app.on_main_thread()) return run();
  return app.post([run = std::move(run)] { run(); });
}

}  // namespace

std::expected<std::string, std::string> WindowHandle::current_url() const {
  using Answer = std::expected<std::string, std::string>;
  try {
    return m_app->run_on_main([app = m_app, label = m_label]() -> Answer {
      framework::WebWindow* window = app->windows().find(label);
      if (!window) return std::unexpected("window " + label + " not found");
      return window->current_url();
    });
  } catch (const std::future_error&) {
    // The loop refused or dropped the request.
    return std::unexpected(std::string("the main thread no longer answers"));
  }
}

bool WindowHandle::clear_browsing_data() const {
  return request(*m_app, m_label, [](framework::WebWindow& w) { return w.clear_browsing_data().has_value(); });
}

bool WindowHandle::navigate(const std::string& url) const {
  return request(*m_app, m_label, [url](framework::WebWindow& w) { return w.navigate(url).has_value(); });
}

}  // namespace halvi::signin
