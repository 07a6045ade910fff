#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "framework/invocation.hpp"
#include "support/arrivals.hpp"

namespace hf = halvi::framework;
using namespace std::chrono_literals;

namespace {

constexpr auto timeout = 10s;

using halvi::test::Arrivals;

TEST(Runtime, TasksRunOnWorkerThreads) {
  hf::Runtime rt(2);
  std::atomic<int> done{0};
  std::promise<void> all;
  constexpr int n = 100;
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < n; ++i) {
    rt.spawn([&] {
      if (std::this_thread::get_id() == caller) on_caller = true;
      if (++done == n) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(timeout), std::future_status::ready);
  EXPECT_FALSE(on_caller);
}

// An installer that runs for minutes must not hold back a sign-in call: the long job here only
// ends once a later job has run, which needs a second blocking thread.
TEST(Runtime, LongBlockingJobNeverHoldsBackAnother) {
  hf::Runtime rt(1);
  std::promise<void> later_ran;
  auto later_ran_f = later_ran.get_future().share();
  auto long_job = rt.spawn_blocking([later_ran_f] {
    return later_ran_f.wait_for(timeout) == std::future_status::ready;
  });
  auto later = rt.spawn_blocking([&] { later_ran.set_value(); return 7; });
  ASSERT_EQ(later.wait_for(timeout), std::future_status::ready);
  EXPECT_EQ(later.get(), 7);
  EXPECT_TRUE(long_job.get());
}

// Many jobs that each wait for all the others can only finish when every one has a thread;
// a task on the single worker waits on them without blocking the blocking pool.
TEST(Runtime, BlockingPoolGrowsWithDemand) {
  hf::Runtime rt(1);
  constexpr int n = 48;
  // Shared, so that a job still running after a failed wait never touches a finished test.
  auto started = std::make_shared<Arrivals>();
  std::promise<int> total;
  rt.spawn([&, started] {
    std::vector<std::future<bool>> jobs;
    for (int i = 0; i < n; ++i) {
      jobs.push_back(rt.spawn_blocking([started, n] {
        started->arrive();
        // a bounded wait, so that a pool that does not grow fails instead of hanging
        return started->wait_for(n);
      }));
    }
    int ok = 0;
    for (auto& j : jobs) ok += j.get() ? 1 : 0;
    total.set_value(ok);
  });
  auto f = total.get_future();
  ASSERT_EQ(f.wait_for(2 * timeout), std::future_status::ready);
  EXPECT_EQ(f.get(), n);
}

// Pool threads made through the settings, counted as they start and as they end.
struct CountedThreads {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, ended = 0;
  int refuse_next = 0;  // starts to refuse, as a system out of threads would

  hf::BlockingPoolSettings settings(std::size_t cap, std::chrono::milliseconds idle) {
    hf::BlockingPoolSettings s;
    s.thread_cap = cap;
    s.idle_retire = idle;
    s.start_thread = [this](std::function<void()> body) {
      {
        std::lock_guard lock(mutex);
        if (refuse_next > 0) {
          --refuse_next;
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ++started;
      }
      return std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(mutex);
        ++ended;
        changed.notify_all();
      });
    };
    return s;
  }
  bool wait_ended(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return ended >= n; });
  }
  int count_started() {
    std::lock_guard lock(mutex);
    return started;
  }
};

// No more threads than the cap: a job beyond it waits for a free thread. A thread idle for
// the interval ends, and the next job gets a new one.
TEST(Runtime, BlockingPoolKeepsToItsCapAndRetiresIdleThreads) {
  CountedThreads threads;
  hf::Runtime rt(1, threads.settings(2, 50ms));
  std::promise<void> release;
  auto released = release.get_future().share();
  auto running = std::make_shared<Arrivals>();
  std::vector<std::future<int>> jobs;
  for (int i = 0; i < 2; ++i)
    jobs.push_back(rt.spawn_blocking([running, released, i] {
      running->arrive();
      released.wait_for(timeout);
      return i;
    }));
  auto third = rt.spawn_blocking([] { return 2; });
  ASSERT_TRUE(running->wait_for(2));
  EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);  // both threads are held
  EXPECT_EQ(threads.count_started(), 2);
  release.set_value();
  ASSERT_EQ(third.wait_for(timeout), std::future_status::ready);
  EXPECT_EQ(third.get(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(jobs[i].get(), i);

  ASSERT_TRUE(threads.wait_ended(2));  // both idle past the interval
  auto later = rt.spawn_blocking([] { return 3; });
  ASSERT_EQ(later.wait_for(timeout), std::future_status::ready);
  EXPECT_EQ(later.get(), 3);
  EXPECT_EQ(threads.count_started(), 3);
}

// A job whose thread cannot be started is refused and dropped: it never runs later, and it
// leaves no slot taken (here the cap is one thread).
TEST(Runtime, BlockingJobIsStartedOrRemoved) {
  CountedThreads threads;
  threads.refuse_next = 1;
  hf::Runtime rt(1, threads.settings(1, 30s));
  std::atomic<bool> refused_ran{false};
  EXPECT_THROW(rt.spawn_blocking([&] { refused_ran = true; }), std::system_error);
  auto next = rt.spawn_blocking([] { return 7; });
  ASSERT_EQ(next.wait_for(timeout), std::future_status::ready);
  EXPECT_EQ(next.get(), 7);
  EXPECT_FALSE(refused_ran);
}

TEST(Runtime, BlockingJobCarriesItsExceptionAndPoolSurvives) {
  hf::Runtime rt(1);
  auto failing = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  rt.spawn([] { throw std::runtime_error("task boom"); });
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(timeout), std::future_status::ready);
}

// A runtime that ends drops its pending tasks; a dropped command still answers its page.
TEST(Runtime, DroppedTaskAnswersItsReply) {
  std::promise<std::string> answer;
  auto answer_f = answer.get_future().share();
  {
    hf::Runtime rt(1);
    std::promise<void> running;
    // Occupies the only worker until the pending task below has been dropped and answered.
    rt.spawn([&, answer_f] {
      running.set_value();
      answer_f.wait_for(timeout);
    });
    running.get_future().wait();
    hf::Reply reply([&](bool ok, hf::Json v) { answer.set_value(ok ? "ok" : v.get<std::string>()); });
    rt.spawn([reply] { reply.ok(nullptr); });
  }
  ASSERT_EQ(answer_f.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answer_f.get(), "command ended without a reply");
}

// The process-wide run time has a worker per core: as many tasks as cores, each waiting until
// all have started, finish only when they run side by side.
TEST(Runtime, GlobalRunsATaskPerCoreAtOnce) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Shared with the tasks, which may outlive a failed test.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned started = 0, met = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  for (unsigned i = 0; i < cores; ++i) {
    hf::Runtime::global().spawn([meeting, cores] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->started;
      meeting->changed.notify_all();
      if (meeting->changed.wait_for(lock, timeout, [&] { return meeting->started == cores; })) ++meeting->met;
      meeting->changed.notify_all();
    });
  }
  std::unique_lock lock(meeting->mutex);
  EXPECT_TRUE(meeting->changed.wait_for(lock, timeout, [&] { return meeting->met == cores; }))
      << meeting->met << " of " << cores << " met";
}

}  // namespace
