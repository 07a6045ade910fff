// Hands a piece of sign-in work to the run time's blocking pool and continues there, so that a
// command task never holds a worker thread while the lock, the store or the network block.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/runtime.hpp"
#include "net/signin_error.hpp"

namespace halvi::signin {

// The answer of a command whose blocking task ended without a result.
inline constexpr const char* worker_word = "worker";

// Runs job on the blocking pool, then done with its result on the same pool thread: the
// report word of a SigninError, or "worker" when the job threw or the pool dropped it unrun.
template <class T>
void on_blocking_pool(std::function<std::expected<T, SigninError>()> job,
                      std::function<void(std::expected<T, std::string>)> done) {
  // Delivers exactly once; a state dropped undelivered (the job never ran) answers "worker".
  struct Delivery {
    std::function<void(std::expected<T, std::string>)> done;
    bool delivered = false;
    void deliver(std::expected<T, std::string> result) {
      if (std::exchange(delivered, true)) return;
      done(std::move(result));
    }
    ~Delivery() { deliver(std::unexpected(std::string(worker_word))); }
  };
  auto delivery = std::make_shared<Delivery>(std::move(done));
  (void)framework::Runtime::global().spawn_blocking([job = std::move(job), delivery]() {
    std::expected<T, std::string> result = std::unexpected(std::string(worker_word));
    try {
      auto outcome = job();
      if (outcome)
        result = std::move(*outcome);
      else
        result = std::unexpected(std::string(outcome.error().word()));
    } catch (...) {
    }
    delivery->deliver(std::move(result));
  });
}

}  // namespace halvi::signin
