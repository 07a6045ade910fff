// The device lock under stress: worker processes take and release the lock around a shared
// counter, some hold it across two refreshes (longer than a lock file takes to look stale),
// and the driver kills workers with SIGKILL at random times and starts new ones.
//
// It fails on an overlap (a taker finds a live holder inside), a lost update (the counter
// behind the number of finished increments), a holder losing its lock while it refreshes it,
// or a wait past the time-out. It reports acquisitions, kills, the longest wait, and the
// take-overs of a killed holder's lock with their delay.
//
// Usage: lock_stress SECONDS
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "net/device_lock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using halvi::signin::DeviceLock;

constexpr int workers = 6;
constexpr auto lock_timeout = milliseconds(3000);  // what every caller waits
constexpr auto wait_slack = milliseconds(1000);    // a late poll on a loaded machine
constexpr auto refresh_every = seconds(11);        // two refreshes outlast the 20 s staleness

std::int64_t now_ms() { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); }

// Shared by every process of the run (an anonymous shared mapping made before the forks).
struct Shared {
  std::atomic<int> holder{0};                // slot + 1 of who is inside, 0: nobody
  std::int64_t counter = 0;                  // incremented inside the lock, not atomically
  std::atomic<std::int64_t> finished{0};     // increments that wrote their value
  std::atomic<std::int64_t> acquisitions{0};
  std::atomic<std::int64_t> timeouts{0};
  std::atomic<std::int64_t> longest_wait_ms{0};
  std::atomic<int> long_holds_left{0};
  std::atomic<int> fault{0};                 // the first fault's code
};

Shared* shared = nullptr;
std::atomic<bool>* killed = nullptr;  // by slot, in a shared mapping of its own

enum Fault { none, overlap, lost_update, lost_lock, late_wait, io_error };
const char* fault_text(int f) {
  switch (f) {
    case overlap: return "overlap: a taker found a live holder inside";
    case lost_update: return "lost update: the counter is behind the finished increments";
    case lost_lock: return "a holder lost its lock while refreshing it";
    case late_wait: return "a wait went past the time-out";
    case io_error: return "the lock answered an input/output error";
    default: return "none";
  }
}

void record_fault(Fault f) {
  int expected = none;
  shared->fault.compare_exchange_strong(expected, f);
}

void raise_max(std::atomic<std::int64_t>& to, std::int64_t value) {
  for (auto old = to.load(); value > old && !to.compare_exchange_weak(old, value);) {
  }
}

[[noreturn]] void work(int slot, const fs::path& dir, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int me = slot + 1;
  for (;;) {
    const auto asked = now_ms();
    auto lock = DeviceLock::acquire(dir, lock_timeout);
    const auto waited = now_ms() - asked;
    raise_max(shared->longest_wait_ms, waited);
    if (waited > (lock_timeout + wait_slack).count()) record_fault(late_wait);
    if (!lock) {
      if (lock.error().kind == halvi::signin::LockFailure::Kind::IoError) record_fault(io_error);
      ++shared->timeouts;
      continue;
    }
    const auto ordinal = ++shared->acquisitions;
    // Only a killed holder may still be inside: its stale file was taken over.
    int inside = shared->holder.exchange(me);
    if (inside != 0 && !killed[inside - 1]) record_fault(overlap);

    const std::int64_t value = shared->counter;
    std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    shared->counter = value + 1;
    ++shared->finished;

    // The 20th holder (and every 500th after it, as long as the run allows) holds on.
    if (ordinal % 500 == 20 && shared->long_holds_left.fetch_sub(1) > 0) {
      for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(refresh_every);
        if (!lock->touch()) record_fault(lost_lock);
      }
    }
    inside = me;
    if (!shared->holder.compare_exchange_strong(inside, 0)) record_fault(overlap);
    lock = std::unexpected(halvi::signin::LockFailure{});  // release
    std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
  }
}

// The process id in the lock file, or "" when there is none.
std::string lock_file_pid(const fs::path& dir) {
  std::ifstream in(dir / halvi::signin::lock_file_name);
  std::string pid;
  std::getline(in, pid);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lock_stress SECONDS\n");
    return 2;
  }
  const double seconds_to_run = std::atof(argv[1]);
  // A kill every 20 ms at the most, and a new worker for each.
  const auto slots = static_cast<std::size_t>(workers + seconds_to_run * 50 + 1);
  void* map = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  void* marks = ::mmap(nullptr, slots, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED || marks == MAP_FAILED) return 2;
  shared = new (map) Shared;
  killed = new (marks) std::atomic<bool>[slots];
  shared->long_holds_left = std::max(1, static_cast<int>(seconds_to_run / 60));

  const fs::path dir = fs::temp_directory_path() / ("halvi-lock-stress-" + std::to_string(::getpid()));
  fs::remove_all(dir);

  std::mt19937_64 rng(std::random_device{}());
  std::size_t next_slot = 0;
  std::vector<std::pair<pid_t, std::size_t>> running;  // pid, slot
  auto start_worker = [&] {
    const std::size_t slot = next_slot++;
    const auto seed = rng();
    const pid_t pid = ::fork();
    if (pid == 0) work(static_cast<int>(slot), dir, seed);
    running.emplace_back(pid, slot);
  };
  for (int i = 0; i < workers; ++i) start_worker();

  // A holder killed with its lock file: the file goes stale and the next taker takes it over.
  struct Orphan {
    std::string pid;
    steady_clock::time_point killed;
  };
  std::optional<Orphan> orphan;
  std::int64_t kills = 0, kills_inside = 0, takeovers = 0;
  milliseconds takeover_total{0}, takeover_longest{0};
  const auto until = steady_clock::now() + duration<double>(seconds_to_run);
  while (steady_clock::now() < until && shared->fault == none && next_slot < slots) {
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(20, 180)(rng)));
    if (orphan && lock_file_pid(dir) != orphan->pid) {
      const auto delay = duration_cast<milliseconds>(steady_clock::now() - orphan->killed);
      ++takeovers;
      takeover_total += delay;
      takeover_longest = std::max(takeover_longest, delay);
      orphan.reset();
    }
    const auto victim = std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(rng);
    const auto [pid, slot] = running[victim];
    // Marked before the kill, so that a taker never finds the holder inside and not yet marked.
    killed[slot] = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ++kills;
    if (shared->holder.load() == static_cast<int>(slot) + 1) ++kills_inside;
    if (!orphan && lock_file_pid(dir) == std::to_string(pid)) orphan = Orphan{std::to_string(pid), steady_clock::now()};
    running[victim] = running.back();
    running.pop_back();
    start_worker();
  }
  for (auto [pid, slot] : running) {
    killed[slot] = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir);

  // A holder killed between reading the counter and counting its increment leaves the two
  // apart by at most one; an increment that two holders made as one leaves the counter behind.
  const auto counter = shared->counter, finished = shared->finished.load();
  if ((counter < finished || counter > finished + kills_inside) && shared->fault == none) record_fault(lost_update);
  std::printf(
      "lock stress: %.0f s, %d workers at a time: %lld acquisitions, %lld time-outs, %lld kills (%lld inside the "
      "lock), longest wait %lld ms, %lld take-overs of a killed holder's lock (%lld ms after the kill on average, "
      "%lld ms at most), counter %lld after %lld finished increments\n",
      seconds_to_run, workers, static_cast<long long>(shared->acquisitions.load()),
      static_cast<long long>(shared->timeouts.load()), static_cast<long long>(kills),
      static_cast<long long>(kills_inside), static_cast<long long>(shared->longest_wait_ms.load()),
      static_cast<long long>(takeovers), static_cast<long long>(takeovers ? takeover_total.count() / takeovers : 0),
      static_cast<long long>(takeover_longest.count()), static_cast<long long>(counter),
      static_cast<long long>(finished));
  if (shared->fault != none) {
    std::printf("lock stress: FAILED: %s\n", fault_text(shared->fault));
    return 1;
  }
  return 0;
}
