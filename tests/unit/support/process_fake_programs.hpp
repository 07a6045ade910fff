// Fake programs for tests that start real child processes: a private temporary folder put first
// on PATH, shell scripts written into it that record their argument vectors and exit with a
// chosen code. The programs are shell scripts, so they run on POSIX only; the folder and the
// search path work everywhere.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/env.hpp"
#include "support/files.hpp"

namespace halvi::test {

class FakePrograms {
 public:
  enum class PathMode { first, only };
  // Puts the folder first on PATH (or makes it the whole PATH); the destructor restores PATH.
  explicit FakePrograms(PathMode mode = PathMode::first);
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  const std::filesystem::path& folder() const { return m_folder.path(); }

  // A program `name` that records its arguments (and its pid) and exits with `exit_code`.
  // `before_exit` is shell text run after recording, before the exit.
  std::filesystem::path add(const std::string& name, int exit_code = 0, const std::string& before_exit = "");
  // A program with this exact shell body (after "#!/bin/sh").
  std::filesystem::path add_script(const std::string& name, const std::string& body);

  // Waits (up to the time-out) until `name` has run, and answers the arguments it received.
  std::optional<std::vector<std::string>> args_of(const std::string& name,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Whether `name` has run (it has recorded its arguments).
  bool ran(const std::string& name) const;
  std::optional<int> pid_of(const std::string& name) const;

 private:
  TempFolder m_folder;
  ScopedEnv m_path;
};

// True when the process is gone from the process table (neither running nor a zombie).
bool process_gone(int pid);

}  // namespace halvi::test
