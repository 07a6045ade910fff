#include "framework/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace halvi::framework {
namespace {

// A job must never take its pool thread down with it.
void run_guarded(const std::function<void()>& job, const char* pool) {
  try {
    job();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s job failed: %s\n", pool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s job failed\n", pool);
  }
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(BlockingPoolSettings settings) : blocking_settings(std::move(settings)) {}

  const BlockingPoolSettings blocking_settings;
  std::mutex mutex;
  bool stopping = false;

  // Worker pool: fixed threads over one queue.
  std::condition_variable work_ready;
  std::deque<std::function<void()>> work;
  std::vector<std::thread> workers;

  // Blocking pool: threads come and go with demand.
  std::condition_variable blocking_ready;
  std::deque<std::function<void()>> blocking;
  std::list<std::thread> blocking_threads;
  std::vector<std::thread> retired;  // ended threads, joined by the next submit or the end
  std::size_t blocking_idle = 0;

  void worker_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      work_ready.wait(lock, [&] { return stopping || !work.empty(); });
      if (stopping) return;
      auto job = std::move(work.front());
      work.pop_front();
      lock.unlock();
      run_guarded(job, "worker");
      job = nullptr;  // release what the job captured before waiting again
      lock.lock();
    }
  }

  void blocking_loop(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex);
    for (;;) {
      ++blocking_idle;
      bool woke = blocking_ready.wait_for(lock, blocking_settings.idle_retire,
                                          [&] { return stopping || !blocking.empty(); });
      --blocking_idle;
      if (stopping) return;
      if (!woke) {
        // Retire: hand our own handle to the retired list; someone else joins it.
        retired.push_back(std::move(*self));
        blocking_threads.erase(self);
        return;
      }
      auto job = std::move(blocking.front());
      blocking.pop_front();
      lock.unlock();
      run_guarded(job, "blocking");
      job = nullptr;
      lock.lock();
    }
  }
};

Runtime::Runtime(unsigned workers, BlockingPoolSettings blocking)
    : m_impl(std::make_unique<Impl>(std::move(blocking))) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  std::lock_guard lock(m_impl->mutex);
  for (unsigned i = 0; i < workers; ++i) {
    m_impl->workers.emplace_back([impl = m_impl.get()] { impl->worker_loop(); });
  }
}

Runtime::~Runtime() {
  std::deque<std::function<void()>> dropped_work, dropped_blocking;
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stopping = true;
    dropped_work.swap(m_impl->work);
    dropped_blocking.swap(m_impl->blocking);
    to_join = std::move(m_impl->workers);
    for (auto& t : m_impl->blocking_threads) to_join.push_back(std::move(t));
    m_impl->blocking_threads.clear();
    for (auto& t : m_impl->retired) to_join.push_back(std::move(t));
    m_impl->retired.clear();
  }
  m_impl->work_ready.notify_all();
  m_impl->blocking_ready.notify_all();
  // Dropping pending jobs outside the lock: their captured replies answer as they go.
  dropped_work.clear();
  dropped_blocking.clear();
  for (auto& t : to_join) {
    if (t.joinable()) t.join();
  }
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->stopping) return;
    m_impl->work.push_back(std::move(task));
  }
  m_impl->work_ready.notify_one();
}

void Runtime::submit_blocking(std::function<void()> job) {
  std::vector<std::thread> to_join;
  std::exception_ptr no_thread;
  {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->stopping) return;
    to_join.swap(m_impl->retired);
    m_impl->blocking.push_back(std::move(job));
    // Every queued job beyond the idle threads gets a thread of its own, up to the cap.
    if (m_impl->blocking.size() > m_impl->blocking_idle &&
        m_impl->blocking_threads.size() < m_impl->blocking_settings.thread_cap) {
      auto self = m_impl->blocking_threads.emplace(m_impl->blocking_threads.end());
      try {
        *self = m_impl->blocking_settings.start_thread([impl = m_impl.get(), self] { impl->blocking_loop(self); });
      } catch (...) {
        // The caller is told the job failed: it must not run later, and its slot is free.
        no_thread = std::current_exception();
        m_impl->blocking_threads.erase(self);
        job = std::move(m_impl->blocking.back());
        m_impl->blocking.pop_back();
      }
    }
  }
  if (!no_thread) m_impl->blocking_ready.notify_one();
  for (auto& t : to_join) t.join();
  if (no_thread) {
    job = nullptr;  // outside the lock: what it captured may answer a page as it goes
    std::rethrow_exception(no_thread);
  }
}

Runtime& Runtime::global() {
  // Never destroyed: a process that ends from a task (the update install) or with a blocking
  // job still running must not wait for that work or join its own thread.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace halvi::framework
