#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvi::test {

// Threads that have arrived, counted under a mutex rather than by std::latch, whose wait can
// miss its wake-up in the MinGW-w64 build's standard library and then hangs for good. Share it
// (std::shared_ptr) with the threads, so a late one never touches a finished test.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void arrive() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
  bool wait_for(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return count >= n; });
  }
};

}  // namespace halvi::test
