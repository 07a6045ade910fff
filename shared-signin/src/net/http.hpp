// The sign-in HTTP client and the request form every sign-in call shares.
//
// A client is made per piece of sign-in work (`http_client`) and used by one thread at a time.
// Its calls share one kept-alive connection (one TLS handshake for the piece of work); nothing
// is shared between clients, so nothing outlives the piece of work.
// Every call blocks: at most the connect time-out (4 s) within the request time-out (8 s) until
// the reply's status and headers, then a separate deadline of the same length for the body.
// No redirect is followed (a 3xx reply is an unusable status), so a token never goes to
// another origin. Nothing here logs; token and header values never appear in any text.
#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/settings.hpp"

namespace halvi::signin {

// How a sign-in call fails.
enum class ReplyFailure {
  Refused,      // status 401 or 403
  Unavailable,  // not built or not sent, no reply head in time, or a status outside 200-299
  BadReply,     // a 2xx reply whose body was not read in time, is not JSON, or lacks a member
};

class HttpClient;
class Reply;

// User agent "HalviDesktop-Signin/0.1.0", connect time-out 4 s, request time-out 8 s. When that
// client cannot be built: the default client (no user agent, no connect time-out, 30 s).
HttpClient http_client(const SigninSettings& settings);

// POST web_origin + path with the body written compactly (members in ascending byte order, as
// nlohmann::json keeps them) as "application/json". `bearer_token` adds "Authorization: Bearer
// <token>" (marked sensitive); a token that is not a valid header value (control characters)
// makes the request unbuildable: Unavailable, nothing sent. Waits for the reply head only.
std::expected<Reply, ReplyFailure> post_json(const HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer_token = std::nullopt);

// 401/403: Refused; another status outside 200-299: Unavailable; else the body, read within the
// client's request time-out from now, parsed as one JSON value (BadReply when late, empty or
// not JSON). The reply is released in every case.
std::expected<nlohmann::json, ReplyFailure> read_json_reply(Reply reply);

class HttpClient {
 public:
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  const std::string& web_origin() const { return m_origin; }
  // Until the reply head; the body gets a deadline of the same length.
  std::chrono::milliseconds request_timeout() const { return m_request_timeout; }
  // false: neither the sign-in client nor the default client could be built; every call
  // then ends as Unavailable.
  bool usable() const { return m_handle != nullptr; }

 private:
  friend HttpClient http_client(const SigninSettings& settings);
  friend std::expected<Reply, ReplyFailure> post_json(const HttpClient&, std::string_view, const nlohmann::json&,
                                                      std::optional<std::string_view>);
  HttpClient() = default;
  void release();

  std::string m_origin;
  std::chrono::milliseconds m_request_timeout{0};
  void* m_handle = nullptr;      // libcurl: the configured easy handle, duplicated for each request;
                                 // WinHTTP: the session handle
  void* m_connection = nullptr;  // what the calls' connection is kept in: libcurl's share of the
                                 // connection cache; WinHTTP's connect handle for the origin
};

// A received reply: its status and headers have arrived, its body may still be on the way.
// Give it to `read_json_reply` or `drop_reply` on the thread that sent the request, before its
// client ends. A reply read to its end leaves the connection open for the client's next call;
// one released unread (dropped, or judged by a failing status) closes it.
class Reply {
 public:
  struct Transfer;
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();
  long status() const;

 private:
  friend std::expected<Reply, ReplyFailure> post_json(const HttpClient&, std::string_view, const nlohmann::json&,
                                                      std::optional<std::string_view>);
  friend std::expected<nlohmann::json, ReplyFailure> read_json_reply(Reply reply);
  explicit Reply(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> m_transfer;
};

// Releases a reply unread (the body is not waited for).
void drop_reply(Reply reply);

}  // namespace halvi::signin
