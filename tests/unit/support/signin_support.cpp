/*
 * Runs a small loopback TCP server on one thread, which polls the wake pipe, the listening socket
 * and the connected clients together. The constructor binds, listens and reads the port back
 * before it starts that thread, so a client can connect as soon as construction returns. The
 * destructor writes to the pipe, joins, and only then closes the descriptors the thread was
 * polling.
 */
#include "signin_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace halvi::test {

SigninStallingServer::SigninStallingServer(std::string prefix) : m_prefix(std::move(prefix)) {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one and getsockname writes it back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listen_fd, 8) != 0 || ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot start the stalling server");
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { serve(); });
}

SigninStallingServer::~SigninStallingServer() {
  [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
  m_thread.join();
  ::close(m_listen_fd);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string SigninStallingServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void SigninStallingServer::serve() {
  std::vector<int> clients;
  std::vector<std::string> heads;
  for (;;) {
    std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen_fd, POLLIN, 0}};
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    // Only the clients that were polled have an entry in fds; one accepted below waits for
    // the next round.
    for (std::size_t i = fds.size() - 2; i-- > 0;) {
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const auto n = ::read(clients[i], buf, sizeof buf);
      if (n <= 0) {  // the client gave up
        ::close(clients[i]);
        // Both vectors share their indexes, so they lose the same entry. Walking from the back
        // keeps the lower indexes matched to fds.
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // The prefix is sent once, on the read that completes the blank line. The whole head is
      // searched, so an end split over two reads is found too.
      const bool had_head = heads[i].find("\r\n\r\n") != std::string::npos;
      heads[i].append(buf, static_cast<std::size_t>(n));
      if (!had_head && heads[i].find("\r\n\r\n") != std::string::npos && !m_prefix.empty())
        [[maybe_unused]] auto w = ::write(clients[i], m_prefix.data(), m_prefix.size());
    }
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        clients.push_back(c);
        heads.emplace_back();
        ++m_accepted;
      }
    }
  }
  for (int c : clients) ::close(c);
}

}  // namespace halvi::test
