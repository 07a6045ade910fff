#include "support/env.hpp"

#include <cstdlib>

#include "platform/system.hpp"

namespace halvi::test {
namespace {
void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)), m_old(platform::get_env(m_name)) {
  put(m_name, value);
}

ScopedEnv::~ScopedEnv() { put(m_name, m_old); }

}  // namespace halvi::test
