// The application: owns the wx application and its event loop on the main thread, the
// windows, managed state by type, events to pages, and the exit code.
//
// Threads: post(), run_on_main(), emit() and exit() may be called from any thread; everything
// else on the main thread only.
#pragma once
#include <any>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace halvi::framework {

class WindowRegistry;

class App {
 public:
  // Runs fn on the main thread later (wx CallAfter). Answers false when the loop is gone.
  bool post(std::function<void()> fn);

  // Runs fn on the main thread and waits for its answer; calls directly when already there.
  template <class F>
  auto run_on_main(F fn) -> decltype(fn()) {
    using T = decltype(fn());
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    auto future = task->get_future();
    // The posted job owns the task alone: a job that is refused or dropped unrun breaks the
    // promise, and get() throws std::future_error instead of waiting forever.
    post([task = std::move(task)] { (*task)(); });
    return future.get();
  }
  bool on_main_thread() const;

  // Managed state by type: the first registered instance is kept.
  template <class T>
  T& manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_state_mutex);
    auto [it, inserted] = m_state.try_emplace(std::type_index(typeid(T)), std::move(value));
    return *std::any_cast<std::shared_ptr<T>&>(it->second);
  }
  template <class T>
  T* state() {
    std::lock_guard lock(m_state_mutex);
    auto it = m_state.find(std::type_index(typeid(T)));
    return it == m_state.end() ? nullptr : std::any_cast<std::shared_ptr<T>&>(it->second).get();
  }

  // Delivers the event to every listening page of every window.
  // Payload members keep their insertion order.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);

  // Ends the event loop with this exit code (posted to the loop). False when it cannot be posted.
  bool exit(int code);
  // Ends the event loop as a failing setup step does: run_application answers this error. For
  // start-up work that the setup step leaves running. False when it cannot be posted.
  bool fail(std::string error);

  WindowRegistry& windows();

 protected:
  App() = default;
  virtual ~App() = default;

 private:
  virtual bool post_impl(std::function<void()> fn) = 0;
  virtual bool on_main_thread_impl() const = 0;
  virtual void emit_impl(const std::string& name, const nlohmann::ordered_json& payload) = 0;
  virtual bool exit_impl(int code) = 0;
  virtual bool fail_impl(std::string error) = 0;
  virtual WindowRegistry& windows_impl() = 0;

  std::mutex m_state_mutex;
  std::unordered_map<std::type_index, std::any> m_state;
};

inline bool App::post(std::function<void()> fn) { return post_impl(std::move(fn)); }
inline bool App::on_main_thread() const { return on_main_thread_impl(); }
inline void App::emit(const std::string& name, const nlohmann::ordered_json& payload) { emit_impl(name, payload); }
inline bool App::exit(int code) { return exit_impl(code); }
inline bool App::fail(std::string error) { return fail_impl(std::move(error)); }
inline WindowRegistry& App::windows() { return windows_impl(); }

}  // namespace halvi::framework
