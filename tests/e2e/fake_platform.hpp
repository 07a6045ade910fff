// The fake platform of the end-to-end tests: an HTTPS server on 127.0.0.1 (port 443 by
// default) that plays the platform's web service for the real halvi-pellor. It runs inside
// scripts/e2e-hermetic, where app.halvi.example, www.halvi.example and halvi.example resolve
// to 127.0.0.1 and the test CA that signed its certificate (HALVI_E2E_CERT, HALVI_E2E_KEY) is
// trusted by WebKitGTK and libcurl alike.
//
// Programming it (every call is thread-safe; answers are matched by exact path, the query is
// not part of the match, any method):
//
//   FakePlatform platform;                                 // listening once constructed
//   ASSERT_TRUE(platform.running()) << platform.error();
//   platform.set_page("/app/pellor", "<!doctype html>..."); // text/html, 200
//   platform.set_json("/api/auth/refresh", R"({"ok":true})", 200);
//   platform.set_handler("/api/sso/ticket", [](const Request& r) { return Answer{...}; });
//   platform.set_answer("/gone", Answer{.status = 410, .body = "gone"});
//   // unknown paths answer 404 "not found"
//
// Recorded requests: requests() (all, in order of arrival), requests_to(path),
// wait_for_request(path, timeout). Each keeps method, host (the Host header), path, query,
// headers, body and the connection it came on. tls_connections() counts the TLS connections
// accepted so far (handshakes completed), whoever made them.
//
// Reports: a test page POSTs a JSON body to report_path ("/__report"); the body is kept in
// order of arrival (CORS-open, so pages of any origin, the built-in page included, can report).
// report_script() gives a page the function hvReport(object). Wait with
// wait_for_report(pred, timeout) (the first report, in arrival order, that pred accepts) or
// wait_for_reports(n, timeout) (answers once n reports are in, or what there is at the
// time-out). Nothing here sleeps: waits end on arrival or at the time-out.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvi::e2e {

using namespace std::chrono_literals;

struct Request {
  std::string method;
  std::string host;   // the Host header as sent, e.g. "app.halvi.example" or "app.halvi.example:8443"
  std::string path;   // without the query
  std::string query;  // the raw text after "?", empty when none
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string connection;  // the client's address and port: the same for requests on one connection
  std::string header(const std::string& name) const;  // "" when absent (name matched case-insensitively)
};

struct Answer {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::multimap<std::string, std::string> headers;
};

using Handler = std::function<Answer(const Request&)>;

class FakePlatform {
 public:
  static constexpr const char* report_path = "/__report";

  // Serves HTTPS on 127.0.0.1:port with the harness's certificate.
  explicit FakePlatform(int port = 443);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  bool running() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  int port() const { return m_port; }

  void set_page(const std::string& path, std::string html);
  void set_json(const std::string& path, std::string json, int status = 200);
  void set_answer(const std::string& path, Answer answer);
  void set_handler(const std::string& path, Handler handler);
  void clear(const std::string& path);

  std::vector<Request> requests() const;
  long tls_connections() const;
  std::vector<Request> requests_to(const std::string& path) const;
  std::optional<Request> wait_for_request(const std::string& path, std::chrono::milliseconds timeout = 20s) const;

  std::vector<nlohmann::json> reports() const;
  std::optional<nlohmann::json> wait_for_report(const std::function<bool(const nlohmann::json&)>& pred,
                                                std::chrono::milliseconds timeout = 20s) const;
  std::vector<nlohmann::json> wait_for_reports(std::size_t n, std::chrono::milliseconds timeout = 20s) const;

  // A script that defines hvReport(object) for test pages. origin: where to send the report
  // (empty: the page's own origin; pages of other origins give e.g. "https://app.halvi.example").
  static std::string report_script(const std::string& origin = "");

 private:
  Answer answer_for(const Request& request);

  struct Server;
  std::unique_ptr<Server> m_server;
  std::thread m_thread;
  int m_port;
  std::string m_error;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::map<std::string, Handler> m_routes;
  std::vector<Request> m_requests;
  std::vector<nlohmann::json> m_reports;
};

// A report predicate: the report's "kind" member is `kind`.
inline auto kind_is(const std::string& kind) {
  return [kind](const nlohmann::json& r) { return r.value("kind", "") == kind; };
}

}  // namespace halvi::e2e
