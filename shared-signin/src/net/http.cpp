/*
 * Sends one JSON POST through libcurl and collects the reply in two stages, head and then body,
 * each with its own deadline. post_json copies the client's configured handle into a new Transfer,
 * drives it until the head is complete and hands it over inside a Reply. read_json_reply drives
 * the same Transfer to its end and parses the body that on_body has gathered. The client's calls
 * share a connection cache, so replies must be released before their client.
 */
#include "net/http.hpp"
#include "net/reply_rules.hpp"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace halvi::signin {
namespace {

constexpr const char* user_agent = "HalviDesktop-Signin/0.1.0";
constexpr std::chrono::milliseconds connect_timeout{4000};
constexpr std::chrono::milliseconds request_timeout{8000};
constexpr std::chrono::milliseconds fallback_request_timeout{30000};

// curl_global_init must run once, before other libcurl calls; call_once also makes a second thread
// wait until the first has finished it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Options both clients share: no signals (worker threads), no redirects, http(s) only.
bool set_common_options(CURL* h) {
  // One refused option fails the whole set, and both builders then discard the handle, so no
  // request goes out with libcurl's own redirect or protocol defaults.
  return curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

CURL* build_signin_handle() {
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  const bool ok = set_common_options(h) && curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count())) == CURLE_OK;
  if (!ok) {
    curl_easy_cleanup(h);
    return nullptr;
  }
  return h;
}

// The connection cache, TLS sessions and name look-ups that one client's calls share, so that
// the calls of one piece of work go over one kept-alive connection (one TLS handshake). Only
// this client's handles use it, one thread at a time: no lock functions.
CURLSH* build_share() {
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
    if (curl_share_setopt(share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      curl_share_cleanup(share);
      return nullptr;
    }
  return share;
}

CURL* build_default_handle() {
  CURL* h = curl_easy_init();
  if (h && !set_common_options(h)) {
    curl_easy_cleanup(h);
    return nullptr;
  }
  return h;
}

}  // namespace

// Everything one request needs until its reply is released. libcurl keeps raw pointers to this
// object and to request_body, so it lives on the heap and stays put while the owning Reply is
// moved.
struct Reply::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string request_body;  // libcurl reads it in place while sending
  std::string response_body;
  std::chrono::milliseconds body_timeout{0};
  bool head_complete = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  long status = 0;

  ~Transfer() {
    // libcurl requires this order: detach the easy handle, clean it up, then the multi handle. The
    // header list goes last, since the easy handle refers to it until then.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);  // holds the Authorization line
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    // libcurl passes one header line per call; the empty line ends a head. With "100 Continue"
    // followed by "200 OK" this is reached twice, and only the second time sets head_complete.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->head_complete = true;  // the head of an interim 1xx reply does not count
    }
    // Any other count returned would make libcurl abort the transfer, here and in on_body.
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->response_body.append(data, size * count);
    return size * count;
  }

  // Drives the transfer until `done()` holds or the transfer ends (true), or until the deadline
  // passes (false).
  template <class Done>
  bool run_until(std::chrono::steady_clock::time_point deadline, Done done) {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        // A failure of the multi handle itself yields no message, so it is recorded as a failed
        // transfer; otherwise the loop would run on until the deadline.
        finished = true;
        result = CURLE_FAILED_INIT;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          finished = true;
          result = msg->data.result;
        }
      }
      // Tested before the deadline, so a transfer that completes in the last step still counts as
      // done.
      if (finished || done()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // The cast cuts off fractions: with 0.4 ms left it gives 0, and a poll of 0 ms would spin.
      // The added 1 makes it wait 1 ms instead.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)), nullptr);
    }
  }
};

HttpClient::HttpClient(HttpClient&& other) noexcept
    : m_origin(std::move(other.m_origin)),
      m_request_timeout(other.m_request_timeout),
      m_handle(std::exchange(other.m_handle, nullptr)),
      m_connection(std::exchange(other.m_connection, nullptr)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    release();
    m_origin = std::move(other.m_origin);
    m_request_timeout = other.m_request_timeout;
    m_handle = std::exchange(other.m_handle, nullptr);
    m_connection = std::exchange(other.m_connection, nullptr);
  }
  return *this;
}

HttpClient::~HttpClient() { release(); }

// The share closes the kept connection. A reply still alive keeps the share in use: libcurl
// then leaves it unfreed rather than pull it from under the reply.
void HttpClient::release() {
  // The easy handle goes before the share.
  if (m_handle) curl_easy_cleanup(static_cast<CURL*>(std::exchange(m_handle, nullptr)));
  if (m_connection) curl_share_cleanup(static_cast<CURLSH*>(std::exchange(m_connection, nullptr)));
}

HttpClient http_client(const SigninSettings& settings) {
  global_init();
  HttpClient client;
  client.m_origin = settings.web_origin;
  if (CURL* h = build_signin_handle()) {
    client.m_handle = h;
    client.m_request_timeout = request_timeout;
  } else {
    // This may be null as well; usable() is then false and post_json refuses each call.
    client.m_handle = build_default_handle();
    client.m_request_timeout = fallback_request_timeout;
  }
  // Without a share each call simply opens its own connection.
  if (client.m_handle) client.m_connection = build_share();
  return client;
}

// These members are defined here because unique_ptr needs the complete Transfer type to delete it,
// and the header only declares it.
Reply::Reply(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
Reply::Reply(Reply&& other) noexcept = default;
Reply& Reply::operator=(Reply&& other) noexcept = default;
Reply::~Reply() = default;
long Reply::status() const { return m_transfer ? m_transfer->status : 0; }

std::expected<Reply, ReplyFailure> post_json(const HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer_token) {
  if (!client.usable()) return std::unexpected(ReplyFailure::Unavailable);
  if (bearer_token && !valid_header_value(*bearer_token)) return std::unexpected(ReplyFailure::Unavailable);

  auto t = std::make_unique<Reply::Transfer>();
  try {
    t->request_body = body.dump();  // throws on text that is not UTF-8: the request cannot be built
  } catch (const std::exception&) {
    return std::unexpected(ReplyFailure::Unavailable);
  }
  t->body_timeout = client.request_timeout();
  // The copy takes over the client's options but not its connections or share, and leaves the
  // client's handle unchanged for the next call.
  t->easy = curl_easy_duphandle(static_cast<CURL*>(client.m_handle));
  t->multi = curl_multi_init();
  if (!t->easy || !t->multi) return std::unexpected(ReplyFailure::Unavailable);

  const std::string url = client.web_origin() + std::string(path);
  std::string authorization;
  if (bearer_token) authorization = "Authorization: Bearer " + std::string(*bearer_token);
  // The empty "Expect:" stops libcurl from adding "Expect: 100-continue", which could hold back a
  // larger body while it waits for an interim reply.
  for (const char* line : {"Content-Type: application/json", "Expect:"}) {
    t->headers = curl_slist_append(t->headers, line);
    if (!t->headers) return std::unexpected(ReplyFailure::Unavailable);
  }
  if (bearer_token) {
    // A failed append returns null and leaves the list as it was, so the result is kept apart and
    // ~Transfer can still free the list.
    curl_slist* with = curl_slist_append(t->headers, authorization.c_str());
    // The list has its own copy of the line, so this one is wiped at once, also when the append
    // failed.
    std::fill(authorization.begin(), authorization.end(), '\0');
    if (!with) return std::unexpected(ReplyFailure::Unavailable);
    t->headers = with;
  }

  CURL* h = t->easy;
  // libcurl copies the URL but not the body, the header list or the share; those must outlive the
  // transfer. The explicit size keeps libcurl from measuring the body with strlen.
  const bool ok = (!client.m_connection || curl_easy_setopt(h, CURLOPT_SHARE, client.m_connection) == CURLE_OK) &&
                  curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->request_body.data()) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size())) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Reply::Transfer::on_header) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get()) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Reply::Transfer::on_body) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
                  curl_multi_add_handle(t->multi, h) == CURLM_OK;
  if (!ok) return std::unexpected(ReplyFailure::Unavailable);

  // The handle gets no total time-out of its own, because that would also run on through the body
  // stage.
  const auto deadline = std::chrono::steady_clock::now() + client.request_timeout();
  Reply::Transfer& tr = *t;
  if (!tr.run_until(deadline, [&] { return tr.head_complete; })) return std::unexpected(ReplyFailure::Unavailable);
  // A transfer that failed before its head arrived ends here. If it fails after the head, the
  // reply is still returned and read_json_reply reports BadReply.
  if (!tr.head_complete && (tr.result != CURLE_OK || !tr.finished)) return std::unexpected(ReplyFailure::Unavailable);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &tr.status);
  if (tr.status < 100) return std::unexpected(ReplyFailure::Unavailable);
  return Reply(std::move(t));
}

std::expected<nlohmann::json, ReplyFailure> read_json_reply(Reply reply) {
  auto t = std::move(reply.m_transfer);  // released when this function returns
  if (!t) return std::unexpected(ReplyFailure::BadReply);
  // Judged before the body is awaited, so a 401 or 500 returns at once.
  if (auto failure = status_failure(t->status)) return std::unexpected(*failure);
  const auto deadline = std::chrono::steady_clock::now() + t->body_timeout;
  // The condition never holds, so only the end of the transfer or the deadline stops the run. A
  // body that came in along with the head returns true on the first pass.
  if (!t->run_until(deadline, [] { return false; }) || t->result != CURLE_OK)
    return std::unexpected(ReplyFailure::BadReply);
  return parse_reply_body(t->response_body);
}

// Moving into a local releases the transfer inside this function; when a parameter is destroyed is
// up to the platform's calling convention.
void drop_reply(Reply reply) { Reply released = std::move(reply); }

}  // namespace halvi::signin
