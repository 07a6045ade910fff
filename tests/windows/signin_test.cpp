// The sign-in library on Windows: the shared record on Wine's real credential manager, the
// device lock on Windows file semantics (CREATE_NEW, "already exists", last-write times, other
// processes), and the WinHTTP client against a loopback server.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/credential.hpp"
#include "net/device_lock.hpp"
#include "net/http.hpp"
#include "net/signin_dir.hpp"
#include "net/sso.hpp"
#include "platform/process.hpp"
#include "support.hpp"

#include <wincred.h>  // needs windows.h first

namespace halvi::signin {
namespace {

using namespace std::chrono_literals;

SigninContext context(const std::string& origin = "http://127.0.0.1:9") {
  return make_signin_context({origin, "test.signin." + std::to_string(::GetCurrentProcessId())},
                             platform::temp_dir());
}

std::string unwrap(const std::expected<std::optional<SharedRecord>, std::string>& r) {
  if (!r) return "error: " + r.error();
  return *r ? (*r)->to_json() : "none";
}

TEST(SigninRecord, StoreReadDeleteOnTheCredentialManager) {
  auto ctx = context();
  auto record = SharedRecord::make("user_1-x", "refresh.token+/=_~-abcdef");
  ASSERT_TRUE(record);
  ASSERT_TRUE(delete_credential(ctx));
  EXPECT_EQ(unwrap(read_shared_record(ctx)), "none");
  ASSERT_TRUE(store_credential(ctx, record->to_json()));
  EXPECT_EQ(unwrap(read_shared_record(ctx)), record->to_json());

  // The entry other shells read: target "shared." + service, user "shared", UTF-16LE secret.
  const std::wstring target = L"shared." + platform::windows::to_wide(ctx.service).value();
  PCREDENTIALW raw = nullptr;
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw));
  const std::wstring secret(reinterpret_cast<wchar_t*>(raw->CredentialBlob), raw->CredentialBlobSize / 2);
  EXPECT_EQ(std::wstring(raw->UserName), L"shared");
  ::CredFree(raw);
  EXPECT_EQ(platform::windows::to_utf8(secret), record->to_json());

  // A record too long for the store: the store's "too long" error, the old record stays.
  auto long_record = SharedRecord::make("u", std::string(1300, 'a'));
  ASSERT_TRUE(long_record);
  auto stored = store_credential(ctx, long_record->to_json());
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("too long"), std::string::npos);
  EXPECT_EQ(unwrap(read_shared_record(ctx)), record->to_json());

  ASSERT_TRUE(delete_credential(ctx));
  EXPECT_TRUE(delete_credential(ctx));  // again: no entry is success
  EXPECT_EQ(unwrap(read_shared_record(ctx)), "none");
}

// Writes the entry as another program would, the secret's bytes as given.
void write_raw_secret(const SigninContext& ctx, std::string_view blob) {
  const std::wstring target = L"shared." + platform::windows::to_wide(ctx.service).value();
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.UserName = const_cast<wchar_t*>(L"shared");
  c.Persist = CRED_PERSIST_ENTERPRISE;
  c.CredentialBlobSize = static_cast<DWORD>(blob.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
  ASSERT_TRUE(::CredWriteW(&c, 0));
}

std::string utf16le(std::string_view ascii) {
  std::string bytes;
  for (char ch : ascii) bytes += {ch, '\0'};
  return bytes;
}

// Secrets written by other programs, read as a whole: a UTF-16 terminator (with or without
// junk after it) makes no record, an odd byte length is the store's error.
TEST(SigninRecord, RawSecretsFromOtherPrograms) {
  const std::string record = R"({"v":1,"user_id":"u","refresh_token":"0123456789abcdef","updated_at":5})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {utf16le(record), record},
      {utf16le(" " + record + "\r\n"), record},
      {utf16le(record + std::string("\0", 1)), "none"},
      {utf16le(record + std::string("\0junk", 5)), "none"},
      {"\xFF\xFE" + utf16le(record), "none"},  // a byte order mark
      {std::string("{\0}", 3), "error"},
  };
  auto ctx = context();
  for (const auto& [blob, expected] : cases) {
    write_raw_secret(ctx, blob);
    const std::string read = unwrap(read_shared_record(ctx));
    if (expected == "error")
      EXPECT_TRUE(read.starts_with("error: ")) << read;
    else
      EXPECT_EQ(read, expected) << blob.size();
  }
  ASSERT_TRUE(delete_credential(ctx));
}

// The folder is taken from the environment's wide value as it is, also when that is no valid
// UTF-16 (a lone surrogate): every shell then names the same folder.
TEST(SigninDir, FolderFromTheEnvironmentAsItIs) {
  test::TempFolder folder(L"signin ünï 路径");
  const std::wstring lone_surrogate = folder.path().wstring() + L"\\odd \xD800 name";
  struct Case {
    const wchar_t* variable;
    std::wstring value;
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {L"HALVI_SIGNIN_DIR", folder.path().wstring(), folder.path()},
      {L"HALVI_SIGNIN_DIR", lone_surrogate, lone_surrogate},
      {L"XDG_RUNTIME_DIR", lone_surrogate, std::filesystem::path(lone_surrogate) / L"halvi-signin-"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVI_SIGNIN_DIR", nullptr));
    ASSERT_TRUE(::SetEnvironmentVariableW(c.variable, c.value.c_str()));
    const std::wstring dir = signin_dir().wstring();
    if (c.expected.filename() == L"halvi-signin-")
      EXPECT_TRUE(dir.starts_with(c.expected.wstring())) << dir;
    else
      EXPECT_EQ(dir, c.expected.wstring());
    ASSERT_TRUE(::SetEnvironmentVariableW(c.variable, nullptr));
  }
}

void set_last_write(const std::filesystem::path& file, std::chrono::system_clock::time_point when) {
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                         when.time_since_epoch()).count() + 116444736000000000LL;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
  ::CloseHandle(h);
}

TEST(DeviceLockOnWindows, CreateNewAndRelease) {
  test::TempFolder folder(L"lock ünï");
  const auto dir = folder.path() / L"nested" / L"signin";
  {
    auto lock = DeviceLock::acquire(dir, 0ms);
    ASSERT_TRUE(lock) << lock.error().error_text;
    // Held, the file can still be read: its content is our process id.
    EXPECT_EQ(test::read_file(dir / L"device.lock"), std::to_string(::GetCurrentProcessId()) + "\n");
    // Held: a second taker in the same process waits and times out ("already exists").
    const auto started = std::chrono::steady_clock::now();
    auto second = DeviceLock::acquire(dir, 200ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockFailure::Kind::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    auto zero = DeviceLock::acquire(dir, 0ms);  // a time-out of zero still tries once
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, LockFailure::Kind::TimedOut);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / L"device.lock"));  // the guard deleted it
  EXPECT_TRUE(DeviceLock::acquire(dir, 0ms));
}

// Staleness by last-write time: more than 20 s old is taken at once; younger, or in the
// future, is waited for.
TEST(DeviceLockOnWindows, StaleByLastWriteTime) {
  struct Case {
    std::chrono::seconds age;
    bool taken;
  };
  const std::vector<Case> cases = {{21s, true}, {3600s, true}, {19s, false}, {0s, false}, {-60s, false}};
  for (const auto& c : cases) {
    test::TempFolder folder(L"stale");
    const auto file = folder.path() / L"device.lock";
    std::ofstream(file) << "4242\n";
    set_last_write(file, std::chrono::system_clock::now() - c.age);
    auto lock = DeviceLock::acquire(folder.path(), 100ms);
    EXPECT_EQ(lock.has_value(), c.taken) << c.age.count();
    if (!lock) {
      EXPECT_EQ(lock.error().kind, LockFailure::Kind::TimedOut);
    }
  }
}

TEST(DeviceLockOnWindows, Touch) {
  test::TempFolder folder(L"touch");
  const auto file = folder.path() / L"device.lock";
  {
    auto lock = DeviceLock::acquire(folder.path(), 0ms);
    ASSERT_TRUE(lock);
    set_last_write(file, std::chrono::system_clock::now() - 19s);
    EXPECT_TRUE(lock->touch());
    const auto written = std::filesystem::last_write_time(file);
    EXPECT_LT(std::filesystem::file_time_type::clock::now() - written, 5s);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The folder is followed when it is a link; what is no folder, or a lock file's name taken by
// no lock file, is IoError at once.
TEST(DeviceLockOnWindows, FolderChecks) {
  struct Case {
    const char* name;
    std::filesystem::path (*prepare)(const std::filesystem::path& root);  // gives the folder to use
    bool taken;
  };
  const std::vector<Case> cases = {
      {"folder is a symbolic link to a folder",
       [](const std::filesystem::path& r) {
         std::filesystem::create_directory(r / L"real");
         EXPECT_TRUE(::CreateSymbolicLinkW((r / L"link").c_str(), (r / L"real").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
             << ::GetLastError();
         return r / L"link";
       }, true},
      {"folder's path names an ordinary file",
       [](const std::filesystem::path& r) {
         std::ofstream(r / L"plain") << "x";
         return r / L"plain";
       }, false},
      {"lock file's name is a folder",
       [](const std::filesystem::path& r) {
         std::filesystem::create_directories(r / L"dir" / L"device.lock");
         return r / L"dir";
       }, false},
  };
  for (const auto& c : cases) {
    test::TempFolder folder(L"checks");
    const auto dir = c.prepare(folder.path());
    const auto started = std::chrono::steady_clock::now();
    auto lock = DeviceLock::acquire(dir, 10000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;  // no waiting for the 10 s
    EXPECT_EQ(lock.has_value(), c.taken) << c.name << ": " << (lock ? "" : lock.error().error_text);
    if (lock) {
      EXPECT_TRUE(std::filesystem::exists(dir / L"device.lock")) << c.name;
      EXPECT_TRUE(lock->touch()) << c.name;
    } else {
      EXPECT_EQ(lock.error().kind, LockFailure::Kind::IoError) << c.name;
    }
  }
}

// A holder whose lock has gone stale loses it to the next taker; ending the first guard then
// leaves the successor's file alone.
TEST(DeviceLockOnWindows, StaleHolderLosesItToTheNextTaker) {
  test::TempFolder folder(L"takeover");
  const auto file = folder.path() / L"device.lock";
  auto first = DeviceLock::acquire(folder.path(), 0ms);
  ASSERT_TRUE(first);
  set_last_write(file, std::chrono::system_clock::now() - 30s);
  auto second = DeviceLock::acquire(folder.path(), 1000ms);
  ASSERT_TRUE(second) << (second ? "" : second.error().error_text);
  EXPECT_FALSE(first->touch());
  first = std::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}});  // ends the first guard
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(second->touch());
}

// Processes contend for the lock around a read-modify-write of one counter file.
TEST(DeviceLockOnWindows, SerialisesProcesses) {
  test::TempFolder folder(L"contention");
  const auto counter = folder.path() / L"counter.txt";
  std::ofstream(counter) << 0;
  const int processes = 6, rounds = 40;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> children;
  std::vector<int> codes(processes, -1);
  for (int i = 0; i < processes; ++i)
    children.emplace_back([&, i] {
      auto code = platform::run_and_wait(test::u8(test::helper_path()),
                                         {"lock", test::u8(folder.path() / L"signin"), test::u8(counter),
                                          std::to_string(rounds)},
                                         {.no_console_window = true});
      codes[i] = code ? *code : -2;
    });
  for (auto& t : children) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (int code : codes) EXPECT_EQ(code, 0);
  EXPECT_EQ(test::read_file(counter), std::to_string(processes * rounds));
  std::printf("device lock: %d acquisitions by %d processes in %.2f s (%.0f/s)\n", processes * rounds, processes,
              seconds, processes * rounds / seconds);
}

// A socket listening on a free loopback port, with this accept-queue length; `address` gets
// the port.
SOCKET listen_on_loopback(int backlog, sockaddr_in& address) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(s, backlog);
  int size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  return s;
}

// A loopback HTTP server: answers every connection with `reply` and closes it, or keeps it open
// after the reply when `hold_open` is set (an empty reply then never answers at all); with
// `per_connection` above 1 it answers that many requests on a connection before it closes it.
// Keeps the requests it received and counts the connections it accepted.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string reply, bool hold_open = false, int per_connection = 1)
      : reply_(std::move(reply)), hold_open_(hold_open), per_connection_(per_connection) {
    sockaddr_in address{};
    listener_ = listen_on_loopback(8, address);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::closesocket(listener_);  // ends accept
    thread_.join();
    for (SOCKET s : held_) ::closesocket(s);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return accepted_.load(); }

 private:
  void serve() {
    for (;;) {
      SOCKET s = ::accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      ++accepted_;
      for (int i = 0; i < per_connection_; ++i) {
        std::string request = read_request(s);
        if (i > 0 && request.empty()) break;  // the client closed the connection
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        if (!reply_.empty()) ::send(s, reply_.data(), static_cast<int>(reply_.size()), 0);
      }
      if (hold_open_) {
        held_.push_back(s);
        continue;
      }
      ::shutdown(s, SD_SEND);
      ::closesocket(s);
    }
  }
  static std::string read_request(SOCKET s) {
    std::string data;
    char buffer[4096];
    for (;;) {
      const auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = data.substr(0, head_end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t length = 0;
        if (auto at = head.find("content-length:"); at != std::string::npos)
          length = std::stoul(head.substr(at + 15));
        if (data.size() >= head_end + 4 + length) return data;
      }
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return data;
      data.append(buffer, n);
    }
  }

  std::string reply_;
  bool hold_open_;
  int per_connection_;
  SOCKET listener_ = INVALID_SOCKET;
  std::atomic<int> accepted_{0};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<SOCKET> held_;
};

std::string http_reply(const std::string& status, const std::string& body, const std::string& extra = "",
                       bool close = true) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + (close ? "Connection: close\r\n" : "") + extra + "\r\n" + body;
}

TEST(WinHttpClient, ReplyRules) {
  struct Case {
    std::string reply;
    std::optional<ReplyFailure> failure;
  };
  const std::vector<Case> cases = {
      {http_reply("200 OK", R"({"a":1})"), std::nullopt},
      {http_reply("401 Unauthorized", "{}"), ReplyFailure::Refused},
      {http_reply("403 Forbidden", "{}"), ReplyFailure::Refused},
      {http_reply("400 Bad Request", "{}"), ReplyFailure::Unavailable},
      {http_reply("404 Not Found", "{}"), ReplyFailure::Unavailable},
      {http_reply("500 Internal Server Error", "{}"), ReplyFailure::Unavailable},
      {http_reply("302 Found", "{}", "Location: http://127.0.0.1:9/elsewhere\r\n"), ReplyFailure::Unavailable},
      {http_reply("200 OK", ""), ReplyFailure::BadReply},
      {http_reply("200 OK", "not json"), ReplyFailure::BadReply},
      {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ReplyFailure::BadReply},
      {http_reply("200 OK", "\xEF\xBB\xBF{\"a\":1}"), ReplyFailure::BadReply},
      {http_reply("200 OK", std::string("{\"a\":1}\0", 8)), ReplyFailure::BadReply},
      {http_reply("200 OK", std::string("{\"a\":1}\0junk", 12)), ReplyFailure::BadReply},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.reply);
    auto client = http_client({server.origin(), "x"});
    auto reply = post_json(client, "/api/auth/refresh", nlohmann::json::object({{"b", 2}, {"a", 1}}));
    std::expected<nlohmann::json, ReplyFailure> value =
        reply ? read_json_reply(std::move(*reply)) : std::unexpected(reply.error());
    if (c.failure) {
      ASSERT_FALSE(value) << c.reply;
      EXPECT_EQ(value.error(), *c.failure) << c.reply;
    } else {
      ASSERT_TRUE(value) << c.reply;
      EXPECT_EQ(*value, nlohmann::json::parse(R"({"a":1})"));
    }
    EXPECT_EQ(server.requests().size(), 1u) << "no redirect followed: " << c.reply;
  }
}

TEST(WinHttpClient, RequestForm) {
  LoopbackServer server(http_reply("200 OK", R"({"ticket":"abcdefghijklmnopqrstu"})"));
  auto client = http_client({server.origin(), "x"});
  auto ticket = request_ticket(client, "access-token.1");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, "abcdefghijklmnopqrstu");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("POST /api/sso/ticket HTTP/1.1\r\n")) << request;
  for (const char* line : {"\r\nContent-Type: application/json\r\n", "\r\nAuthorization: Bearer access-token.1\r\n",
                           "\r\nUser-Agent: HalviDesktop-Signin/0.1.0\r\n"})
    EXPECT_NE(request.find(line), std::string::npos) << line << request;
  EXPECT_TRUE(request.ends_with("\r\n\r\n{\"panel\":\"sivra-desktop\"}")) << request;

  // A token that is no header value: nothing is sent.
  EXPECT_EQ(request_ticket(client, "bad\ntoken").error(), ReplyFailure::Unavailable);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The calls of one client go over one kept-alive connection.
TEST(WinHttpClient, AClientsCallsShareOneConnection) {
  LoopbackServer server(http_reply("200 OK", R"({"ticket":"abcdefghijklmnopqrstu"})", "", false), false, 3);
  {
    auto client = http_client({server.origin(), "x"});
    ASSERT_TRUE(request_ticket(client, "access-token.1"));
    ASSERT_TRUE(request_ticket(client, "access-token.2"));
    EXPECT_EQ(exchange_ticket(client, "t").error(), ReplyFailure::BadReply);  // its body is read to the end
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1);
}

// A listener whose one place in its accept queue is taken by a connection it never accepts:
// the system answers no further connection attempt, so connecting stays silent.
class FullListener {
 public:
  FullListener() {
    sockaddr_in address{};
    listener_ = listen_on_loopback(0, address);
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~FullListener() {
    ::closesocket(filler_);
    ::closesocket(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  SOCKET listener_ = INVALID_SOCKET, filler_ = INVALID_SOCKET;
  int port_ = 0;
};

// Nothing answers in time: the whole request, connecting included, ends by its 8 s deadline;
// a silent server is given the whole of it.
TEST(WinHttpClient, SilentPeerIsUnavailableByTheDeadline) {
  struct Case {
    const char* name;
    bool connects;
    std::chrono::milliseconds at_least;
  };
  const std::vector<Case> cases = {
      {"connecting is never answered", false, 0ms},
      {"the server accepts and never replies", true, 7000ms},
  };
  for (const auto& c : cases) {
    std::optional<FullListener> listener;
    std::optional<LoopbackServer> server;
    if (c.connects)
      server.emplace("", true);
    else
      listener.emplace();
    auto client = http_client({c.connects ? server->origin() : listener->origin(), "x"});
    const auto started = std::chrono::steady_clock::now();
    auto reply = post_json(client, "/api/auth/refresh", nlohmann::json::object());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), ReplyFailure::Unavailable) << c.name;
    EXPECT_GE(waited, c.at_least) << c.name;
    EXPECT_LT(waited, 9s) << c.name;
  }
}

// The head arrives, the body stalls halfway: BadReply within the body's own deadline.
TEST(WinHttpClient, StalledBodyIsBadReplyWithinTheTimeout) {
  LoopbackServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ticket\":", true);
  auto client = http_client({server.origin(), "x"});
  auto reply = post_json(client, "/api/auth/refresh", nlohmann::json::object());
  ASSERT_TRUE(reply);
  const auto started = std::chrono::steady_clock::now();
  auto value = read_json_reply(std::move(*reply));
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), ReplyFailure::BadReply);
  EXPECT_GE(waited, 7s);
  EXPECT_LT(waited, 12s);
}

}  // namespace
}  // namespace halvi::signin
