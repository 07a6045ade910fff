// One environment variable set or unset for the length of a test, on every platform.
#pragma once
#include <optional>
#include <string>

namespace halvi::test {

// Sets (or, with none, unsets) an environment variable; restores the old state when it ends.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace halvi::test
