// A small App for command tests without a GUI: records events and exit requests, runs posted
// work at once, and a probe that catches what a command answers.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/invocation.hpp"

namespace halvi::test {

class OrvimFakeApp : public framework::App {
 public:
  struct Event {
    std::string name;
    std::string payload;  // compact JSON text
  };
  std::vector<Event> events() const;
  std::vector<int> exit_requests() const;
  bool wait_for_exit_request(std::chrono::milliseconds timeout) const;
  void set_loop_gone(bool gone) { m_loop_gone = gone; }

 private:
  bool post_impl(std::function<void()> fn) override;
  bool on_main_thread_impl() const override { return true; }
  void emit_impl(const std::string& name, const nlohmann::ordered_json& payload) override;
  bool exit_impl(int code) override;
  bool fail_impl(std::string) override { return !m_loop_gone; }
  framework::WindowRegistry& windows_impl() override;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Event> m_events;
  std::vector<int> m_exits;
  bool m_loop_gone = false;
};

// The answer of one command call.
struct Answer {
  bool ok = false;
  framework::Json value;  // the result, or the error text as a JSON string
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class ReplyProbe {
 public:
  framework::Reply reply();
  // Waits for the answer; none on time-out.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool answered() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
  };
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

framework::Invocation make_invocation(const std::string& command, framework::Json payload, framework::App* app,
                                      ReplyProbe& probe);

}  // namespace halvi::test

namespace halvi::test {
// Standard base64 with padding, for feeding chunks.
std::string base64(std::string_view bytes);
}  // namespace halvi::test
