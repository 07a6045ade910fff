#include "signin/watch.hpp"

#include <system_error>
#include <thread>

#include "url/url.hpp"
#include "net/sign_out.hpp"
#include "net/signin_dir.hpp"
#include "signin/log.hpp"

namespace halvi::signin {

bool check_signed_out_elsewhere(const WindowHandle& window, const std::string& address) {
  const std::int64_t stamp = read_signed_out_at(signin_dir());
  if (stamp > last_signed_out_seen.load()) {
    last_signed_out_seen.exchange(stamp);
    log_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    window.clear_browsing_data();
    if (halvi::url::parse(address)) return window.navigate(address);
  }
  return window.current_url().has_value();
}

void watch_signed_out_loop(WindowHandle window, std::string address, std::chrono::nanoseconds interval) {
  do {
    std::this_thread::sleep_for(interval);
  } while (check_signed_out_elsewhere(window, address));
}

void on_window_focus(const WindowHandle& window, const std::string& address) {
  check_signed_out_elsewhere(window, address);
}

std::expected<void, std::string> start_signed_out_watch(framework::App& app, framework::WebWindow& window,
                                                        const std::string& address) {
  window.on_focus_gained(
      [handle = WindowHandle(app, window.label()), address] { on_window_focus(handle, address); });
  try {
    std::thread(watch_signed_out_loop, WindowHandle(app, window.label()), address, watch_interval).detach();
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return {};
}

}  // namespace halvi::signin
