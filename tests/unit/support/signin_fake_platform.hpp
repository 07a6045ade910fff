// The platform's HTTP interface on loopback for the sign-in tests: canned replies by path,
// every request recorded. Header-only, so it is compiled with the test program's own
// cpp-httplib flags; the Windows cross build, which has no cpp-httplib library, serves with a
// small Winsock server of its own (signin_fake_server_windows.hpp).
#pragma once
#ifndef _WIN32
#include <httplib.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvi::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  std::string connection;  // the client's address and port: one per TCP connection
  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

struct CannedReply {
  CannedReply(int status_ = 200, std::string body_ = "", std::string content_type_ = "application/json",
              std::map<std::string, std::string> headers_ = {})
      : status(status_), body(std::move(body_)), content_type(std::move(content_type_)), headers(std::move(headers_)) {}
  int status;
  std::string body;
  std::string content_type;
  std::map<std::string, std::string> headers;
};

}  // namespace halvi::test

#ifdef _WIN32
#include "signin_fake_server_windows.hpp"
#endif

namespace halvi::test {

class SigninFakePlatform {
 public:
  SigninFakePlatform();  // listening on 127.0.0.1 when this returns
  ~SigninFakePlatform();
  SigninFakePlatform(const SigninFakePlatform&) = delete;
  SigninFakePlatform& operator=(const SigninFakePlatform&) = delete;

  std::string origin() const;  // "http://127.0.0.1:PORT"
  void reply(const std::string& path, CannedReply canned);  // unset paths answer 404
  std::vector<RecordedRequest> requests() const;

 private:
#ifdef _WIN32
  std::unique_ptr<FakeServer> m_server;
#else
  std::unique_ptr<httplib::Server> m_server;
#endif
  // Records the request; the canned reply of its path, none for an unset path (a bare 404).
  std::optional<CannedReply> answer(RecordedRequest recorded);
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::map<std::string, CannedReply> m_replies;
  std::vector<RecordedRequest> m_requests;
};

inline std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return value;
  return std::nullopt;
}

inline std::optional<CannedReply> SigninFakePlatform::answer(RecordedRequest recorded) {
  std::lock_guard lock(m_mutex);
  auto it = m_replies.find(recorded.path);
  m_requests.push_back(std::move(recorded));
  if (it == m_replies.end()) return std::nullopt;
  return it->second;
}

#ifdef _WIN32
inline SigninFakePlatform::SigninFakePlatform()
    : m_server(std::make_unique<FakeServer>([this](RecordedRequest r) { return answer(std::move(r)); })) {
  m_port = m_server->port();
}

inline SigninFakePlatform::~SigninFakePlatform() { m_server.reset(); }
#else
inline SigninFakePlatform::SigninFakePlatform() : m_server(std::make_unique<httplib::Server>()) {
  m_server->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.method, req.path, {}, req.body,
                             req.remote_addr + ":" + std::to_string(req.remote_port)};
    for (const auto& [key, value] : req.headers) recorded.headers.emplace(key, value);
    const auto canned = answer(std::move(recorded));
    if (!canned) {
      res.status = 404;
      return;
    }
    res.status = canned->status;
    for (const auto& [key, value] : canned->headers) res.set_header(key, value);
    if (!canned->body.empty() || canned->status != 204) res.set_content(canned->body, canned->content_type);
  });
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind the fake platform");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // stop() only ends a loop that runs: wait for it, so a server ended at once still stops.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline SigninFakePlatform::~SigninFakePlatform() {
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}
#endif

inline std::string SigninFakePlatform::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

inline void SigninFakePlatform::reply(const std::string& path, CannedReply canned) {
  std::lock_guard lock(m_mutex);
  m_replies[path] = std::move(canned);
}

inline std::vector<RecordedRequest> SigninFakePlatform::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

}  // namespace halvi::test
