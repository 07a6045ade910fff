// The sign-in HTTP client on WinHTTP (Windows has no libcurl here): the same rules as the
// libcurl client. The session handle carries the user agent, the proxy and the time-outs; the
// client's one connect handle for its origin keeps the calls on one kept-alive connection (a
// reply read to its end hands the connection back); each request gets its own request handle,
// held by its Reply until released.
#include "net/http.hpp"
#include "net/reply_rules.hpp"

#include <utility>

#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <winhttp.h>  // needs windows.h first

namespace halvi::signin {
namespace {

constexpr wchar_t user_agent[] = L"HalviDesktop-Signin/0.1.0";
constexpr std::chrono::milliseconds connect_timeout{4000};
constexpr std::chrono::milliseconds request_timeout{8000};
constexpr std::chrono::milliseconds fallback_request_timeout{30000};

// The system's proxy settings (automatic ones included where the system has them).
HINTERNET open_session(const wchar_t* agent) {
  if (HINTERNET s = ::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0))
    return s;
  return ::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

HINTERNET build_signin_session() {
  HINTERNET s = open_session(user_agent);
  const int ms = static_cast<int>(request_timeout.count());
  if (s && !::WinHttpSetTimeouts(s, ms, static_cast<int>(connect_timeout.count()), ms, ms)) {
    ::WinHttpCloseHandle(s);
    return nullptr;
  }
  return s;
}

DWORD remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

int as_int_ms(std::chrono::milliseconds ms) { return static_cast<int>(ms.count()); }

bool set_dword(HINTERNET h, DWORD option, DWORD value) { return ::WinHttpSetOption(h, option, &value, sizeof value); }

// The connect handle for the origin's host and port: null when the origin is no address.
HINTERNET connect_to(HINTERNET session, const std::string& origin) {
  auto url = platform::windows::to_wide(origin);
  if (!session || !url) return nullptr;
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts)) return nullptr;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  return ::WinHttpConnect(session, host.c_str(), parts.nPort, 0);
}

}  // namespace

struct Reply::Transfer {
  HINTERNET request = nullptr;
  std::chrono::milliseconds body_timeout{0};
  long status = 0;

  ~Transfer() {
    if (request) ::WinHttpCloseHandle(request);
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

void HttpClient::release() {
  if (m_connection) ::WinHttpCloseHandle(static_cast<HINTERNET>(std::exchange(m_connection, nullptr)));
  if (m_handle) ::WinHttpCloseHandle(static_cast<HINTERNET>(std::exchange(m_handle, nullptr)));
}

HttpClient http_client(const SigninSettings& settings) {
  HttpClient client;
  client.m_origin = settings.web_origin;
  if (HINTERNET s = build_signin_session()) {
    client.m_handle = s;
    client.m_request_timeout = request_timeout;
  } else {
    client.m_handle = open_session(nullptr);  // the default client: no user agent, system time-outs
    client.m_request_timeout = fallback_request_timeout;
  }
  client.m_connection = connect_to(static_cast<HINTERNET>(client.m_handle), client.m_origin);
  return client;
}

Reply::Reply(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
Reply::Reply(Reply&& other) noexcept = default;
Reply& Reply::operator=(Reply&& other) noexcept = default;
Reply::~Reply() = default;
long Reply::status() const { return m_transfer ? m_transfer->status : 0; }

std::expected<Reply, ReplyFailure> post_json(const HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer_token) {
  if (!client.usable() || !client.m_connection) return std::unexpected(ReplyFailure::Unavailable);
  if (bearer_token && !valid_header_value(*bearer_token)) return std::unexpected(ReplyFailure::Unavailable);
  std::string request_body;
  try {
    request_body = body.dump();  // throws on text that is not UTF-8: the request cannot be built
  } catch (const std::exception&) {
    return std::unexpected(ReplyFailure::Unavailable);
  }

  auto url = platform::windows::to_wide(client.web_origin() + std::string(path));
  if (!url) return std::unexpected(ReplyFailure::Unavailable);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts))
    return std::unexpected(ReplyFailure::Unavailable);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected(ReplyFailure::Unavailable);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  auto t = std::make_unique<Reply::Transfer>();
  t->body_timeout = client.request_timeout();
  const auto deadline = std::chrono::steady_clock::now() + client.request_timeout();
  t->request = ::WinHttpOpenRequest(static_cast<HINTERNET>(client.m_connection), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!t->request) return std::unexpected(ReplyFailure::Unavailable);
  // No redirect is followed, no cookie kept, no credentials offered on the caller's behalf.
  if (!set_dword(t->request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) ||
      !set_dword(t->request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES))
    return std::unexpected(ReplyFailure::Unavailable);

  // WinHTTP limits each step on its own: the steps inside WinHttpSendRequest (lookup, connect,
  // TLS, send) get limits that add up to what is left, so sending ends by the deadline. The
  // reply head may take what is left (set again after sending); versions that already wait for
  // it inside WinHttpSendRequest use the value set here.
  const auto limits = request_step_limits(std::chrono::milliseconds(remaining_ms(deadline)), connect_timeout);
  if (!limits ||
      !::WinHttpSetTimeouts(t->request, as_int_ms(limits->resolve), as_int_ms(limits->connect),
                            as_int_ms(limits->send), as_int_ms(limits->receive)) ||
      !set_dword(t->request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, remaining_ms(deadline)))
    return std::unexpected(ReplyFailure::Unavailable);
  std::wstring headers = L"Content-Type: application/json\r\n";
  if (bearer_token) headers += L"Authorization: Bearer " + platform::windows::to_wide(*bearer_token).value_or(L"") + L"\r\n";
  const BOOL sent = ::WinHttpSendRequest(t->request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                         request_body.data(), static_cast<DWORD>(request_body.size()),
                                         static_cast<DWORD>(request_body.size()), 0);
  std::fill(headers.begin(), headers.end(), L'\0');  // held the token
  if (!sent) return std::unexpected(ReplyFailure::Unavailable);
  // Then the reply head within what is left.
  const DWORD left = remaining_ms(deadline);
  if (left == 0 || !set_dword(t->request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, left) ||
      !set_dword(t->request, WINHTTP_OPTION_RECEIVE_TIMEOUT, left) || !::WinHttpReceiveResponse(t->request, nullptr))
    return std::unexpected(ReplyFailure::Unavailable);
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(t->request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status < 100)
    return std::unexpected(ReplyFailure::Unavailable);
  t->status = static_cast<long>(status);
  return Reply(std::move(t));
}

std::expected<nlohmann::json, ReplyFailure> read_json_reply(Reply reply) {
  auto t = std::move(reply.m_transfer);  // released when this function returns
  if (!t) return std::unexpected(ReplyFailure::BadReply);
  if (auto failure = status_failure(t->status)) return std::unexpected(*failure);
  const auto deadline = std::chrono::steady_clock::now() + t->body_timeout;
  std::string text;
  char buffer[16384];
  for (;;) {
    // Each read may wait only for what is left of the body's deadline.
    const DWORD left = remaining_ms(deadline);
    if (left == 0 || !set_dword(t->request, WINHTTP_OPTION_RECEIVE_TIMEOUT, left))
      return std::unexpected(ReplyFailure::BadReply);
    DWORD n = 0;
    if (!::WinHttpReadData(t->request, buffer, sizeof buffer, &n)) return std::unexpected(ReplyFailure::BadReply);
    if (n == 0) break;
    text.append(buffer, n);
  }
  return parse_reply_body(text);
}

void drop_reply(Reply reply) { Reply released = std::move(reply); }

}  // namespace halvi::signin
