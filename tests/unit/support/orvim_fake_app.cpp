/*
 * Lets a command run against an in-memory application and catches its answer. Posted work runs
 * inside the call that posts it, while events and exit requests are kept under one mutex and
 * handed out as copies, so a test can read them while another thread adds more. make_invocation
 * ties a command to a ReplyProbe, whose reply writes into state that both hold.
 */
#include "orvim_fake_app.hpp"

#include <algorithm>
#include <stdexcept>

namespace halvi::test {

std::vector<OrvimFakeApp::Event> OrvimFakeApp::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<int> OrvimFakeApp::exit_requests() const {
  std::lock_guard lock(m_mutex);
  return m_exits;
}

bool OrvimFakeApp::wait_for_exit_request(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate is tested before the first wait, so an exit requested earlier answers at once.
  return m_changed.wait_for(lock, timeout, [&] { return !m_exits.empty(); });
}

bool OrvimFakeApp::post_impl(std::function<void()> fn) {
  if (m_loop_gone) return false;
  // m_mutex is not held here: fn may itself emit or ask for an exit, and both take it.
  fn();
  return true;
}

void OrvimFakeApp::emit_impl(const std::string& name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(m_mutex);
  m_events.push_back({name, payload.dump()});
}

bool OrvimFakeApp::exit_impl(int code) {
  if (m_loop_gone) return false;
  std::lock_guard lock(m_mutex);
  m_exits.push_back(code);
  m_changed.notify_all();
  return true;
}

framework::WindowRegistry& OrvimFakeApp::windows_impl() { throw std::logic_error("no windows in this test"); }

framework::Reply ReplyProbe::reply() {
  // The callback owns a share of the state, so an answer that comes after the probe is gone still
  // has somewhere to go.
  return framework::Reply([shared = m_shared](bool ok, framework::Json value) {
    std::lock_guard lock(shared->mutex);
    shared->answer = Answer{ok, std::move(value)};
    shared->done.notify_all();
  });
}

std::optional<Answer> ReplyProbe::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_shared->mutex);
  // The result can be ignored: after a time-out the answer is still empty, which is what the
  // caller gets.
  m_shared->done.wait_for(lock, timeout, [&] { return m_shared->answer.has_value(); });
  return m_shared->answer;
}

bool ReplyProbe::answered() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->answer.has_value();
}

framework::Invocation make_invocation(const std::string& command, framework::Json payload, framework::App* app,
                                      ReplyProbe& probe) {
  framework::Invocation inv;
  inv.command = command;
  inv.payload = std::move(payload);
  inv.window = {"main", "https://app.halvi.example/app/pellor", true};
  inv.app = app;
  inv.reply = probe.reply();
  return inv;
}

}  // namespace halvi::test

namespace halvi::test {
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    // Absent bytes count as zero: "M" alone (0x4D) gives n = 1 and v = 0x4D0000.
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n bytes fill n + 1 digits and the rest is padding: for "M" the digits are 19 and 16, so
    // "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}
}  // namespace halvi::test
