// The fake platform's server in the Windows cross build: HTTP/1.1 on 127.0.0.1 over Winsock,
// each connection on a thread of its own and kept alive until the client closes it. Every
// request (head and Content-Length body) goes to the handler, which answers a canned reply or
// none (a bare 404). Header-only, like the fake platform that includes it.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvi::test {

// One thread accepts connections and starts another to serve each. m_mutex guards m_stopping and
// m_clients, and m_threads while connections are still accepted. A socket listed in m_clients is
// open, and whoever takes it off the list under the lock closes it. The handler is called from the
// serving threads without the lock, so it must cope with concurrent calls.
class FakeServer {
 public:
  using Handler = std::function<std::optional<CannedReply>(RecordedRequest)>;

  explicit FakeServer(Handler handler) : m_handler(std::move(handler)) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays zero, so bind picks a free port, and getsockname writes the chosen one back
    // into address for m_port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (m_listener == INVALID_SOCKET || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot bind the fake platform");
    m_port = ntohs(address.sin_port);
    // Started last, when the socket listens and the members declared after m_accept, such as the
    // mutex, exist.
    m_accept = std::thread([this] { accept_loop(); });
  }

  ~FakeServer() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      // Closing, not shutting down, ends a receive that waits on a kept-alive connection.
      for (SOCKET client : m_clients) ::closesocket(client);
      m_clients.clear();
    }
    ::closesocket(m_listener);  // ends accept
    // Joined first because this thread alone adds to m_threads; after it the vector no longer
    // changes. The joins run without the lock, since a serving thread needs it in close() before
    // it can end.
    m_accept.join();
    for (auto& t : m_threads) t.join();
    ::WSACleanup();
  }

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return m_port; }

 private:
  void accept_loop() {
    for (;;) {
      sockaddr_in peer{};
      int length = sizeof peer;
      SOCKET s = ::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &length);
      if (s == INVALID_SOCKET) return;
      std::lock_guard lock(m_mutex);
      // A connection can be accepted just as the destructor takes the lock. Its socket would miss
      // the closing there, and joining its thread would then wait for the client to hang up.
      if (m_stopping) {
        ::closesocket(s);
        return;
      }
      char host[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
      m_clients.push_back(s);
      // The socket and the address text are captured by value, because the loop's locals end with
      // this pass.
      m_threads.emplace_back([this, s, connection = std::string(host) + ":" + std::to_string(ntohs(peer.sin_port))] {
        serve(s, connection);
      });
    }
  }

  // Requests one after the other on one connection, until it ends or asks to be closed.
  void serve(SOCKET s, const std::string& connection) {
    // Lives as long as the connection: one receive may bring the end of one request together with
    // the start of the next.
    std::string buffer;
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!receive(s, buffer)) return close(s);
      RecordedRequest request;
      request.connection = connection;
      std::istringstream head(buffer.substr(0, head_end));
      std::string line;
      std::getline(head, line);
      std::istringstream request_line(line);
      // The path is kept as sent, with any query string; the HTTP version after it is not read.
      request_line >> request.method >> request.path;
      std::size_t body_length = 0;
      bool close_after = false;
      while (std::getline(head, line)) {
        // getline removes just the line feed. The last header line has no carriage return left,
        // since head_end cut it off.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // For a value of blanks alone find_first_not_of answers npos, and the erase then leaves it
        // empty.
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers.emplace(line.substr(0, colon), value);
      }
      // Without this header the length stays 0 and the request has an empty body.
      if (auto n = request.header("Content-Length")) body_length = std::stoul(*n);
      if (auto c = request.header("Connection")) close_after = (*c == "close");
      // The 4 is the length of the mark that ends the head. If "hiPOST" follows and Content-Length
      // is 2, the body is "hi" and "POST" stays for the next pass.
      buffer.erase(0, head_end + 4);
      while (buffer.size() < body_length)
        if (!receive(s, buffer)) return close(s);
      request.body = buffer.substr(0, body_length);
      buffer.erase(0, body_length);

      const std::string reply = reply_text(m_handler(std::move(request)));
      if (::send(s, reply.data(), static_cast<int>(reply.size()), 0) != static_cast<int>(reply.size()) || close_after)
        return close(s);
    }
  }

  static std::string reply_text(const std::optional<CannedReply>& canned) {
    const int status = canned ? canned->status : 404;
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    // False for a path without a reply and for a 204 with an empty body. An empty body with
    // another status still gets its Content-Type and a length of 0.
    const bool has_content = canned && (!canned->body.empty() || canned->status != 204);
    if (canned)
      for (const auto& [key, value] : canned->headers) text += key + ": " + value + "\r\n";
    if (has_content) text += "Content-Type: " + canned->content_type + "\r\n";
    // On a kept-alive connection the client finds the end of the reply by this length, so even the
    // bare 404 states 0.
    if (status != 204) text += "Content-Length: " + std::to_string(has_content ? canned->body.size() : 0) + "\r\n";
    text += "\r\n";
    if (has_content) text += canned->body;
    return text;
  }

  static const char* reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 204: return "No Content";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  static bool receive(SOCKET s, std::string& buffer) {
    char chunk[4096];
    const int n = ::recv(s, chunk, sizeof chunk, 0);
    // 0 means the client has closed its side and a negative result is an error, which includes the
    // destructor closing the socket; both end the connection.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Closes the connection unless the server's end has closed it already.
  void close(SOCKET s) {
    std::lock_guard lock(m_mutex);
    // The count tells who closes. Closing a second time could hit a new socket that was given the
    // same handle value.
    if (std::erase(m_clients, s) > 0) ::closesocket(s);
  }

  Handler m_handler;
  SOCKET m_listener = INVALID_SOCKET;
  int m_port = 0;
  std::thread m_accept;
  std::mutex m_mutex;
  bool m_stopping = false;
  std::vector<SOCKET> m_clients;
  // Threads of ended connections stay here too, until the destructor joins them.
  std::vector<std::thread> m_threads;
};

}  // namespace halvi::test
