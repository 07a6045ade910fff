// The shared sign-in state of one test on real files and the in-memory credential store: a
// private sign-in folder (HALVI_SIGNIN_DIR), the switch HALVI_SHARED_SIGNIN unset, a loopback
// platform, and the error stream captured so that the sign-in log lines can be read.
// Header-only: it carries cpp-httplib through signin_fake_platform.hpp.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/invocation.hpp"
#include "net/settings.hpp"
#include "net/shared_record.hpp"
#include "net/sign_out.hpp"
#include "platform/memory_credential_store.hpp"
#include "files.hpp"
#include "env.hpp"
#include "signin_fake_platform.hpp"

namespace halvi::test {

// Sends the error stream (fd 2) to a file until the capture ends.
class StderrCapture {
 public:
  StderrCapture() : m_file(m_folder.path() / "stderr") {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
#ifdef _WIN32
    int fd = ::_wopen(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_BINARY, 0600);
#else
    int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
#endif
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::fflush(stderr);
    return read_file(m_file);
  }
  // The lines that begin with the sign-in prefix, prefix removed.
  std::vector<std::string> signin_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("[halvi-signin] ")) lines.push_back(line.substr(15));
    return lines;
  }

 private:
  TempFolder m_folder;
  std::filesystem::path m_file;
  int m_saved = -1;
};

class SigninWorld {
 public:
  explicit SigninWorld(std::string service = "test.signin.shell")
      : m_service(std::move(service)),
        m_dir_env("HALVI_SIGNIN_DIR", (m_folder.path() / "signin").string()),
        m_switch_env("HALVI_SHARED_SIGNIN", std::nullopt) {
    platform::set_default_credential_store(store);
    signin::last_signed_out_seen.exchange(0);
  }
  ~SigninWorld() { platform::set_default_credential_store(nullptr); }
  SigninWorld(const SigninWorld&) = delete;
  SigninWorld& operator=(const SigninWorld&) = delete;

  std::filesystem::path dir() const { return m_folder.path() / "signin"; }
  std::filesystem::path lock_file() const { return dir() / "device.lock"; }
  std::filesystem::path marker() const { return dir() / "signed-out-at"; }
  signin::SigninSettings settings() const { return {platform.origin(), m_service}; }

  void put_secret(const std::string& secret) { store->put_raw(m_service, "shared", secret); }
  void put_record(const std::string& user, const std::string& token) {
    put_secret(signin::SharedRecord::make(user, token)->to_json());
  }
  std::optional<std::string> secret() const { return store->peek(m_service, "shared"); }
  std::optional<signin::SharedRecord> record() const {
    auto text = secret();
    return text ? signin::parse_shared_record(*text) : std::nullopt;
  }

  // Another holder's fresh lock file: takers wait their whole time-out for it.
  void hold_lock() {
    std::filesystem::create_directories(dir());
    write_file(lock_file(), "1\n");
  }
  void write_marker(std::int64_t stamp) {
    std::filesystem::create_directories(dir());
    write_file(marker(), std::to_string(stamp) + "\n");
  }
  void switch_off() { m_off.emplace("HALVI_SHARED_SIGNIN", "0"); }

  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  SigninFakePlatform platform;
  StderrCapture log;

 private:
  std::string m_service;
  TempFolder m_folder;
  ScopedEnv m_dir_env;
  ScopedEnv m_switch_env;
  std::optional<ScopedEnv> m_off;
};

// The answer of one command call, settled from any thread.
struct CallAnswer {
  std::mutex mutex;
  std::optional<std::pair<bool, nlohmann::json>> value;

  bool settled() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
  std::pair<bool, nlohmann::json> get() {
    std::lock_guard lock(mutex);
    return *value;
  }
};

inline framework::Invocation make_call(std::string command, nlohmann::json payload, framework::CallerWindow caller,
                                       framework::App* app, const std::shared_ptr<CallAnswer>& answer) {
  framework::Invocation inv;
  inv.command = std::move(command);
  inv.payload = std::move(payload);
  inv.window = std::move(caller);
  inv.app = app;
  inv.reply = framework::Reply([answer](bool ok, nlohmann::json value) {
    std::lock_guard lock(answer->mutex);
    answer->value.emplace(ok, std::move(value));
  });
  return inv;
}

}  // namespace halvi::test
