/*
 * Runs an HTTPS server on a thread of its own and answers requests from a table of handlers keyed
 * by exact path. The server's callback copies an incoming request into a Request and hands it to
 * answer_for, which records it under m_mutex, wakes the waiters on m_changed and only then runs
 * the test's handler. The functions that set answers all end in set_handler, and the waiting
 * functions search the same recorded vectors under the same mutex. A failure during construction
 * is left in m_error instead of being thrown, so a test has to check running() before it relies on
 * the server.
 */
#include "fake_platform.hpp"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstdlib>

namespace halvi::e2e {

// The header only declares this struct, which keeps httplib and OpenSSL out of every test that
// includes it. The destructor of FakePlatform has to stay in this file, because unique_ptr can
// delete a Server only where the type is complete.
struct FakePlatform::Server {
  Server(const char* cert, const char* key) : https(cert, key) {}
  httplib::SSLServer https;
};

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  // Building a std::string from a null pointer is undefined, so an unset variable becomes "" and
  // counts the same as an empty one.
  return v ? v : "";
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127; hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string Request::header(const std::string& name) const {
  // The multimap orders its keys case-sensitively, so find("x-id") would miss "X-Id"; the scan
  // compares lower-cased names instead. When a name occurs more than once, the first match in map
  // order is returned.
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return "";
}

FakePlatform::FakePlatform(int port) : m_port(port) {
  const std::string cert = env_or_empty("HALVI_E2E_CERT"), key = env_or_empty("HALVI_E2E_KEY");
  if (cert.empty() || key.empty()) {
    // Returning here leaves m_server null and m_thread not joinable, which is why the destructor
    // and tls_connections() test for both states.
    m_error = "HALVI_E2E_CERT / HALVI_E2E_KEY not set: run under scripts/e2e-hermetic";
    return;
  }
  m_server = std::make_unique<Server>(cert.c_str(), key.c_str());
  auto& https = m_server->https;
  if (!https.is_valid()) {
    m_error = "the certificate or key could not be loaded";
    return;
  }
  // As web servers are set up: a reply written in parts is not held back (Nagle's algorithm)
  // until the client's delayed acknowledgement of the first part, 40 ms on loopback.
  https.set_tcp_nodelay(true);
  // Every method on every path, registered per method so that the body is read first.
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.host = in.get_header_value("Host");
    request.path = in.path;
    // Taken from the raw target because in.path has no query: "/app/pellor?a=1" gives "a=1", and a
    // target without "?" leaves the field empty.
    if (auto q = in.target.find('?'); q != std::string::npos) request.query = in.target.substr(q + 1);
    for (const auto& [k, v] : in.headers) request.headers.emplace(k, v);
    request.body = in.body;
    request.connection = in.remote_addr + ":" + std::to_string(in.remote_port);
    Answer answer = answer_for(request);
    out.status = answer.status;
    for (const auto& [k, v] : answer.headers) out.set_header(k, v);
    out.set_content(answer.body, answer.content_type);
  };
  const std::string any = ".*";
  https.Get(any, handle).Post(any, handle).Put(any, handle).Patch(any, handle).Delete(any, handle).Options(any, handle);
  // Binding listens at once: connections queue until the loop below accepts them.
  if (!https.bind_to_port("127.0.0.1", port)) {
    m_error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return;
  }
  // Started last, when every member the callback uses exists, although m_mutex and m_routes are
  // declared after m_thread. m_error is not written after this point, so running() and error() can
  // read it without the lock.
  m_thread = std::thread([this] { m_server->https.listen_after_bind(); });
}

FakePlatform::~FakePlatform() {
  if (m_server) m_server->https.stop();
  // The thread and the request callback both use this object, so the thread must have ended before
  // the members are destroyed. After an early return in the constructor there is no thread, and
  // joining it would throw.
  if (m_thread.joinable()) m_thread.join();
}

// The request is recorded and announced before its handler runs, so wait_for_request() can return
// while the handler is still blocked, as the "/slow" handler of the error page test is.
Answer FakePlatform::answer_for(const Request& request) {
  // A copy of the handler is taken under the lock and called after the lock is released. A handler
  // may therefore block or call back into this object without a deadlock, and replacing the route
  // meanwhile does not destroy the one that is running.
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (request.path == report_path && request.method == "POST") {
      // With exceptions turned off, bad JSON gives a discarded value; its raw text is then kept
      // under "unreadable_report", so the report still counts and shows up in the test's output.
      auto body = nlohmann::json::parse(request.body, nullptr, false);
      m_reports.push_back(body.is_discarded() ? nlohmann::json{{"unreadable_report", request.body}} : body);
    }
    if (auto it = m_routes.find(request.path); it != m_routes.end()) handler = it->second;
  }
  m_changed.notify_all();
  // This branch comes before the handler call, so a handler set for report_path is never run. A
  // POST gets 204 and other methods, the CORS preflight among them, get 200 without adding a
  // report.
  if (request.path == report_path) {
    Answer open;
    open.status = request.method == "POST" ? 204 : 200;
    open.content_type = "text/plain";
    open.headers = {{"Access-Control-Allow-Origin", "*"},
                    {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                    {"Access-Control-Allow-Headers", "content-type"}};
    return open;
  }
  if (handler) return handler(request);
  return Answer{404, "text/plain", "not found", {}};
}

void FakePlatform::set_page(const std::string& path, std::string html) {
  set_answer(path, Answer{200, "text/html; charset=utf-8", std::move(html), {}});
}

void FakePlatform::set_json(const std::string& path, std::string json, int status) {
  set_answer(path, Answer{status, "application/json", std::move(json), {}});
}

void FakePlatform::set_answer(const std::string& path, Answer answer) {
  // The lambda owns the answer and returns a copy for each request, so one call serves any number
  // of requests.
  set_handler(path, [answer = std::move(answer)](const Request&) { return answer; });
}

void FakePlatform::set_handler(const std::string& path, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(handler);
}

void FakePlatform::clear(const std::string& path) {
  std::lock_guard lock(m_mutex);
  // The path answers 404 again; requests already recorded for it stay.
  m_routes.erase(path);
}

long FakePlatform::tls_connections() const {
  return m_server ? SSL_CTX_sess_accept_good(m_server->https.ssl_context()) : 0;
}

std::vector<Request> FakePlatform::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<Request> FakePlatform::requests_to(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  std::vector<Request> out;
  for (const auto& r : m_requests)
    if (r.path == path) out.push_back(r);
  return out;
}

std::optional<Request> FakePlatform::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  std::optional<Request> found;
  // The predicate is tested before the first sleep and searches from the oldest request, so one
  // that came before the call is found at once. A second call for the same path gives the same
  // first request again, not a newer one.
  m_changed.wait_for(lock, timeout, [&] {
    for (const auto& r : m_requests)
      if (r.path == path) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<nlohmann::json> FakePlatform::reports() const {
  std::lock_guard lock(m_mutex);
  return m_reports;
}

// pred runs with m_mutex held, so it must not call this object's locking functions: the mutex is
// not recursive.
std::optional<nlohmann::json> FakePlatform::wait_for_report(const std::function<bool(const nlohmann::json&)>& pred,
                                                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  std::optional<nlohmann::json> found;
  m_changed.wait_for(lock, timeout, [&] {
    for (const auto& r : m_reports)
      if (pred(r)) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<nlohmann::json> FakePlatform::wait_for_reports(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_reports.size() >= n; });
  // The result can be longer or shorter than n: with n = 2 it holds three reports if three are
  // already in, and one if only one came before the time-out.
  return m_reports;
}

std::string FakePlatform::report_script(const std::string& origin) {
  // dump() turns the address into a quoted and escaped JavaScript string literal. With 'no-cors'
  // and a string body the browser sends the POST without a preflight, and the page cannot read the
  // answer.
  return "function hvReport(o){return fetch(" + nlohmann::json(origin + report_path).dump() +
         ",{method:'POST',mode:'no-cors',body:JSON.stringify(o)});}";
}

}  // namespace halvi::e2e
