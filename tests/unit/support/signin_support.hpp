// Helpers of the sign-in tests: a raw loopback server whose replies never come or stall after
// their head (and the environment guard of support/env.hpp).
#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "support/env.hpp"

namespace halvi::test {

// Accepts connections on 127.0.0.1, reads each request head and then sends `prefix` (possibly
// nothing) and keeps the connection open without another byte until the server ends.
class SigninStallingServer {
 public:
  explicit SigninStallingServer(std::string prefix);
  ~SigninStallingServer();
  SigninStallingServer(const SigninStallingServer&) = delete;
  SigninStallingServer& operator=(const SigninStallingServer&) = delete;
  std::string origin() const;
  int accepted() const { return m_accepted.load(); }

 private:
  void serve();
  std::string m_prefix;
  int m_listen_fd = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};

}  // namespace halvi::test
