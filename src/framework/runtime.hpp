// The asynchronous run time: a fixed worker pool for command tasks and an elastic pool for
// blocking work (credential store, HTTP, lock waits, installers), which grows with demand so
// that an installer running for minutes never holds back a sign-in call.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace halvi::framework {

// How the blocking pool grows and shrinks; tests give their own.
struct BlockingPoolSettings {
  // Blocking jobs wait on installers, HTTP and locks, so the pool grows a thread per waiting
  // job; the cap only guards against a runaway page.
  std::size_t thread_cap = 512;
  // A thread that found no job for this long ends.
  std::chrono::milliseconds idle_retire{std::chrono::seconds(30)};
  // Starts a pool thread running `body`; throws, as std::thread does, when none can be had.
  std::function<std::thread(std::function<void()> body)> start_thread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

class Runtime {
 public:
  // workers == 0: std::thread::hardware_concurrency().
  explicit Runtime(unsigned workers = 0, BlockingPoolSettings blocking = {});
  ~Runtime();  // drains nothing: pending work is dropped, running work is joined
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on the worker pool.
  void spawn(std::function<void()> task);

  // Runs fn on the blocking pool; the future carries its result, or an exception (a broken
  // promise when the job was dropped), which callers report as the job having ended without
  // a result. Throws when the job needs a thread of its own and none can be started; the job
  // is then not kept.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<decltype(fn())> {
    using T = decltype(fn());
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    auto future = task->get_future();
    submit_blocking([task] { (*task)(); });
    return future;
  }

  // The process-wide run time (created on first use).
  static Runtime& global();

 private:
  void submit_blocking(std::function<void()> job);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace halvi::framework
