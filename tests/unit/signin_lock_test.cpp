// The device lock on real files: the staleness rule, waiting and taking over, the folder and
// file checks, touch, release of only one's own file, and many processes contending.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "net/device_lock.hpp"
#include "net/lock_file.hpp"
#include "support/files.hpp"

// POSIX leaves this declaration to the program. The contention test copies the list to hand it to
// its children.
extern char** environ;

namespace halvi::signin {
namespace {

using namespace std::chrono;
using Clock = steady_clock;
namespace fs = std::filesystem;

// Used by the children for their loop and by the parent for the expected count, so both sides
// change together.
constexpr int child_rounds = 200;
// Its presence turns this test binary into a child of the contention test, and its value is the
// folder to lock.
constexpr const char* child_env = "HALVI_TEST_LOCK_CHILD_DIR";

// A child of the contention test: takes the lock `child_rounds` times around a
// read-modify-write of the counter file. Runs before main when the variable is set.
[[maybe_unused]] const bool child_ran = [] {
  const char* dir = std::getenv(child_env);
  if (!dir) return false;
  for (int i = 0; i < child_rounds; ++i) {
    // The lock lives until the end of the round, so it covers both the read and the write of the
    // counter. Exit code 3 reports to the parent that no lock was had within 60 s.
    auto lock = DeviceLock::acquire(dir, seconds(60));
    if (!lock) std::_Exit(3);
    // Stays 0 in the very first round, when there is no counter file yet and the read fails.
    long count = 0;
    {
      std::ifstream in(fs::path(dir) / "counter");
      in >> count;
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // `lock` is released at the end of the round. A stream that outlived the lock could write the
    // count after another process had read the old one.
    std::ofstream(fs::path(dir) / "counter", std::ios::trunc) << count + 1;
  }
  // Leaves before `main`, so a child never runs the tests and cannot spawn children of its own.
  // `_Exit` skips destructors, which is harmless to the lock file because each round has already
  // released its lock.
  std::_Exit(0);
}();

// Gives a file a chosen age without waiting. It must return void, because a fatal gtest assertion
// is a plain `return`; on failure it leaves only this helper, not the calling test.
void set_mtime(const fs::path& file, system_clock::time_point when) {
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // Access and modification time both get the same moment, split into whole seconds and the rest:
  // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
  timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

system_clock::time_point mtime_of(const fs::path& file) {
  // Uses `lstat` to look at the name itself and not at the target of a link, matching the
  // no-follow flag in `set_mtime`.
  struct stat st {};
  EXPECT_EQ(::lstat(file.c_str(), &st), 0);
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                         nanoseconds(st.st_mtim.tv_nsec)));
}

// The bound is exclusive: a file of exactly 20 s is still respected, one of 20 s and 100 ns is
// not. A time in the future gives a negative age and is not stale, however far ahead it lies.
TEST(DeviceLock, StaleMeansStrictlyOlderThanTwentySeconds) {
  // The same `now` goes into the file time and the check, so the time the test itself takes cannot
  // push the 20 s case over the bound.
  const auto now = system_clock::now();
  const std::vector<std::pair<system_clock::duration, bool>> ages = {
      {seconds(0), false}, {seconds(19), false}, {seconds(20), false},
      {seconds(20) + nanoseconds(100), true}, {seconds(21), true}, {-seconds(1), false}, {-hours(1000), false},
  };
  for (const auto& [age, stale] : ages)
    EXPECT_EQ(lock_file_is_stale(now - age, now), stale) << duration_cast<nanoseconds>(age).count();
}

TEST(DeviceLock, TakesWritesPidAndReleases) {
  test::TempFolder tmp;
  // None of the three folders exists yet; `acquire` has to make the whole chain. The zero time-out
  // still allows one attempt, which is enough for a free lock.
  const auto dir = tmp.path() / "a" / "b" / "signin";
  {
    auto lock = DeviceLock::acquire(dir, milliseconds(0));
    ASSERT_TRUE(lock.has_value()) << lock.error().error_text;
    EXPECT_TRUE(lock->armed());
    EXPECT_EQ(lock->lock_path(), dir / "device.lock");
    EXPECT_EQ(test::read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second taker in the same process waits like any other.
    const auto start = Clock::now();
    // The file is fresh and stays so during the 200 ms, so this attempt can only time out. That
    // the process id in the file is the caller's own makes no difference.
    auto second = DeviceLock::acquire(dir, milliseconds(200));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, LockFailure::Kind::TimedOut);
    EXPECT_GE(Clock::now() - start, milliseconds(200));
    EXPECT_LT(Clock::now() - start, seconds(3));  // not much past it, with room for a loaded machine

    // Moving hands over the duty to delete the file. Both objects end with this block, but only
    // the armed one may remove it.
    DeviceLock moved = std::move(*lock);
    EXPECT_FALSE(lock->armed());
    EXPECT_TRUE(moved.armed());
  }
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  EXPECT_TRUE(DeviceLock::acquire(dir, milliseconds(0)).has_value());
}

TEST(DeviceLock, OldFilesAreTakenOverYoungAndFutureOnesWaitedFor) {
  struct Case {
    const char* name;
    system_clock::duration age;
    milliseconds timeout;
    bool taken;
  };
  // The age decides, not the content, which is the same in each case. The 19.5 s file is 19.7 s
  // old when the 200 ms are over and so stays under the 20 s; a time-out above half a second would
  // let it turn stale and be taken over.
  const std::vector<Case> cases = {
      {"21 s old, zero time-out", seconds(21), milliseconds(0), true},
      {"an hour old", hours(1), milliseconds(0), true},
      {"19.5 s old", milliseconds(19500), milliseconds(200), false},
      {"in the future", -seconds(60), milliseconds(200), false},
      {"zero time-out, young", seconds(1), milliseconds(0), false},
  };
  for (const auto& c : cases) {
    test::TempFolder tmp;
    const auto file = tmp.path() / "device.lock";
    test::write_file(file, "99999\n");
    // Has to follow the write, which sets the modification time to the present.
    set_mtime(file, system_clock::now() - c.age);
    const auto start = Clock::now();
    auto lock = DeviceLock::acquire(tmp.path(), c.timeout);
    const auto took = Clock::now() - start;
    EXPECT_EQ(lock.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_LT(took, seconds(2)) << c.name;  // no waiting, with room for a loaded machine
      EXPECT_EQ(test::read_file(file), std::to_string(::getpid()) + "\n") << c.name;
    } else {
      // A lock held by someone else is reported as TimedOut, apart from the IoError that
      // `FolderAndLockFileChecks` expects for unusable folders and files. The waiter must also
      // leave the young file in place.
      EXPECT_EQ(lock.error().kind, LockFailure::Kind::TimedOut) << c.name;
      EXPECT_GE(took, c.timeout) << c.name;
      EXPECT_TRUE(fs::exists(file)) << c.name;
    }
  }
}

// The folder "real" under `r` with these permissions.
fs::path own(const fs::path& r, fs::perms perms) {
  fs::create_directory(r / "real");
  // Set in a separate step because the umask trims the permissions of a newly created folder; this
  // call sets exactly the given ones.
  fs::permissions(r / "real", perms);
  return r / "real";
}

// "dir" under `r`, a symbolic link to `target`.
fs::path link_to(const fs::path& r, const fs::path& target) {
  // The target need not exist, which the dangling-link case uses. The path returned is the link,
  // so the lock code has to resolve it itself.
  fs::create_directory_symlink(target, r / "dir");
  return r / "dir";
}

// The folder made and given to another user (only root can).
fs::path foreign(const fs::path& dir) {
  fs::create_directories(dir);
  EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  return dir;
}

// A sign-in folder given as a symbolic link is followed; the folder it names must be the
// user's own and writable by nobody else. The lock file itself is never a link.
TEST(DeviceLock, FolderAndLockFileChecks) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; what they need comes
    // in through `root`.
    fs::path (*prepare)(const fs::path& root);  // gives the sign-in folder to use
    bool needs_root;
    bool taken;
  };
  // For the folder, links are followed and the check applies to where they end. Others may read it
  // but not write to it, and the sticky bit does not excuse write permission. For the lock file, a
  // link, a folder of that name or another user's file is refused.
  const std::vector<Case> cases = {
      {"folder is a symbolic link to the user's own folder",
       [](const fs::path& r) { return link_to(r, own(r, fs::perms::owner_all)); }, false, true},
      {"folder is a chain of links to the user's own folder",
       [](const fs::path& r) {
         // Builds the chain outer, dir, real, so two links must be followed to reach the folder
         // that is checked.
         fs::create_directory_symlink(link_to(r, own(r, fs::perms::owner_all)), r / "outer");
         return r / "outer";
       }, false, true},
      {"folder others may read",
       [](const fs::path& r) { return own(r, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec); },
       false, true},
      {"folder is an ordinary file",
       [](const fs::path& r) { return test::write_file(r / "dir", "x"); }, false, false},
      {"a parent is an ordinary file",
       [](const fs::path& r) { return test::write_file(r / "file", "x") / "dir"; }, false, false},
      {"folder is a dangling symbolic link",
       [](const fs::path& r) { return link_to(r, r / "elsewhere"); }, false, false},
      {"folder is a symbolic link to a file",
       [](const fs::path& r) { return link_to(r, test::write_file(r / "file", "x")); }, false, false},
      {"folder others may write", [](const fs::path& r) { return own(r, fs::perms::all); }, false, false},
      {"folder the group may write",
       [](const fs::path& r) { return own(r, fs::perms::owner_all | fs::perms::group_all); }, false, true},
      {"folder is a symbolic link to a folder others may write",
       [](const fs::path& r) { return link_to(r, own(r, fs::perms::all | fs::perms::sticky_bit)); }, false, false},
      {"lock file is a symbolic link",
       [](const fs::path& r) {
         fs::create_directory(r / "dir");
         // The link points to a name that does not exist. Code that followed it while creating the
         // lock would make "elsewhere", and the loop below checks that this has not happened.
         fs::create_symlink(r / "elsewhere", r / "dir" / "device.lock");
         return r / "dir";
       }, false, false},
      {"lock file is a symbolic link in a linked folder",
       [](const fs::path& r) {
         const auto dir = link_to(r, own(r, fs::perms::owner_all));
         // `dir` is itself a link, so this entry is created inside "real". It separates the two
         // rules: the folder link is followed, the file link is not.
         fs::create_symlink(r / "elsewhere", dir / "device.lock");
         return dir;
       }, false, false},
      {"folder of another user", [](const fs::path& r) { return foreign(r / "dir"); }, true, false},
      {"folder is a symbolic link to a folder of another user",
       [](const fs::path& r) { return link_to(r, foreign(r / "theirs")); }, true, false},
      {"lock file's name is a folder",
       [](const fs::path& r) {
         fs::create_directories(r / "dir" / "device.lock");
         return r / "dir";
       }, false, false},
      {"lock file of another user",
       [](const fs::path& r) {
         fs::create_directory(r / "dir");
         // The file is only just written, so by age alone it would be waited for. Its foreign
         // owner must end the attempt at once instead.
         test::write_file(r / "dir" / "device.lock", "1\n");
         EXPECT_EQ(::chown((r / "dir" / "device.lock").c_str(), 65534, 65534), 0);
         return r / "dir";
       }, true, false},
  };
  for (const auto& c : cases) {
    // Without root these cases are passed over silently, so a run as an ordinary user does not
    // cover the ownership rules.
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    test::TempFolder tmp;
    const auto dir = c.prepare(tmp.path());
    const auto start = Clock::now();
    // The 10 s would be used up if a bad folder were treated like a busy lock. The 5 s bound and
    // the IoError kind below both show that it is refused outright.
    auto lock = DeviceLock::acquire(dir, seconds(10));
    EXPECT_LT(Clock::now() - start, seconds(5)) << c.name;  // no waiting for the 10 s
    EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere")) << c.name;
    EXPECT_EQ(lock.has_value(), c.taken) << c.name << ": " << (lock ? "" : lock.error().error_text);
    if (c.taken && lock) {
      EXPECT_EQ(test::read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n") << c.name;
      EXPECT_TRUE(lock->touch()) << c.name;
      lock = std::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}});  // releases it
      EXPECT_FALSE(fs::exists(dir / "device.lock")) << c.name;
    } else if (!lock) {
      EXPECT_EQ(lock.error().kind, LockFailure::Kind::IoError) << c.name;
      EXPECT_FALSE(lock.error().error_text.empty()) << c.name;
    }
  }
}

TEST(DeviceLock, TouchKeepsItFreshAndReleaseSparesASuccessor) {
  test::TempFolder tmp;
  const auto file = tmp.path() / "device.lock";
  auto first = DeviceLock::acquire(tmp.path(), milliseconds(0));
  ASSERT_TRUE(first.has_value());

  // 15 s is old but not yet stale, so the holder may still renew the file. Touching brings its
  // time back to the present.
  set_mtime(file, system_clock::now() - seconds(15));
  EXPECT_TRUE(first->touch());
  EXPECT_LT(system_clock::now() - mtime_of(file), seconds(2));

  // The holder went quiet for too long: the next taker deletes its file and takes the lock.
  set_mtime(file, system_clock::now() - seconds(25));
  // At 25 s the file is past the 20 s, so the zero time-out suffices. From here on both objects
  // believe they hold a lock on the same path, and only the identity of the file tells them apart.
  auto second = DeviceLock::acquire(tmp.path(), milliseconds(0));
  ASSERT_TRUE(second.has_value());

  EXPECT_FALSE(first->touch());  // no longer ours
  { DeviceLock ended = std::move(*first); }
  // The first holder has just been destroyed. Had it deleted by name alone, the second holder's
  // file would be gone and a third taker could enter while the second still works.
  ASSERT_TRUE(fs::exists(file)) << "the first holder deleted its successor's lock";
  EXPECT_TRUE(second->touch());
  { DeviceLock ended = std::move(*second); }
  EXPECT_FALSE(fs::exists(file));
}

// Two takers found the same stale file; the first replaced it with its own lock before the
// second got to delete: the second must leave the new lock alone.
TEST(DeviceLock, TakeOverDeletesOnlyTheFileFoundStale) {
  test::TempFolder tmp;
  const auto file = tmp.path() / "device.lock";
  test::write_file(file, "1\n");
  set_mtime(file, system_clock::now() - seconds(30));
  // Plays both takers by hand: this one look stands for what each of them saw before either
  // deleted anything.
  auto seen = lock_file::look(file);
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->kind, lock_file::Look::Kind::found);
  ASSERT_TRUE(lock_file_is_stale(seen->identity.written, system_clock::now()));

  ASSERT_TRUE(lock_file::remove_stale(tmp.path(), file, seen->identity));  // the first taker
  auto first = DeviceLock::acquire(tmp.path(), milliseconds(0));
  ASSERT_TRUE(first.has_value());
  // Passes the old identity again although a new file now has that name. The removal must compare
  // the two and refuse, otherwise it would delete a live lock.
  EXPECT_FALSE(lock_file::remove_stale(tmp.path(), file, seen->identity));  // the second, too late
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(first->touch());
}

TEST(DeviceLock, CountsExactlyUnderContentionBetweenProcesses) {
  constexpr int children = 8;
  test::TempFolder tmp;
  // The parent does not create this folder. The first `acquire` in a child does, before that child
  // touches the counter.
  const auto dir = tmp.path() / "signin";
  const std::string env_line = std::string(child_env) + "=" + dir.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The vector stores only pointers, so `env_line` must live until the children are spawned. The
  // null pointer added next ends the list, as `posix_spawn` requires.
  env.push_back(const_cast<char*>(env_line.c_str()));
  env.push_back(nullptr);
  // Names the running test binary itself. An array and not a literal, because `argv` wants
  // pointers to writable characters.
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};

  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    // Waits for each child before the counter is read, so no write is still to come. A child that
    // got no lock shows up here with exit code 3.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  const auto elapsed = duration_cast<milliseconds>(Clock::now() - start);

  // 8 children with 200 rounds each must give exactly 1600. If two processes were ever inside the
  // lock together, one could overwrite the other's increment and the total would fall short.
  EXPECT_EQ(test::read_file(dir / "counter"), std::to_string(children * child_rounds));
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  // The lower limit of 1 ms avoids a division by zero. 1600 acquisitions in 800 ms would print
  // 2000 per second; the time includes starting the processes, and no speed is required.
  const double per_second = children * child_rounds * 1000.0 / std::max<long long>(1, elapsed.count());
  std::cout << "[ figures  ] " << children << " processes x " << child_rounds << " acquisitions: "
            << elapsed.count() << " ms, " << static_cast<long long>(per_second) << " acquisitions/s\n";
  RecordProperty("elapsed_ms", std::to_string(elapsed.count()));
}

}  // namespace
}  // namespace halvi::signin
