// What the sign-in end-to-end tests share: the shared record in the session's real
// gnome-keyring (under this build's credential service), one sign-in folder for every shell of
// a test (HALVI_SIGNIN_DIR), and waiting for a line on a shell's error stream.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "fake_platform.hpp"
#include "halvi/build_settings.hpp"
#include "platform/credential_store.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {

inline const std::string signin_service(build::credential_service);

class SharedSignin {
 public:
  SharedSignin() : m_dir(std::filesystem::temp_directory_path() / ("halvi-signin-e2e-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(m_dir);
    forget_record();
  }
  ~SharedSignin() {
    forget_record();
    std::filesystem::remove_all(m_dir);
  }
  SharedSignin(const SharedSignin&) = delete;
  SharedSignin& operator=(const SharedSignin&) = delete;

  const std::filesystem::path& dir() const { return m_dir; }
  std::filesystem::path lock_file() const { return m_dir / "device.lock"; }
  void use_in(ShellProcess& shell) const { shell.set_env("HALVI_SIGNIN_DIR", m_dir.string()); }

  void store_secret(const std::string& secret) { (void)m_store->write(signin_service, "shared", secret); }
  void store_record(const std::string& user, const std::string& token) {
    store_secret(nlohmann::json::object({{"v", 1}, {"user_id", user}, {"refresh_token", token}, {"updated_at", 1}}).dump());
  }
  std::optional<nlohmann::json> record() const {
    auto secret = m_store->read(signin_service, "shared");
    if (!secret || !*secret) return std::nullopt;
    return nlohmann::json::parse(**secret, nullptr, false);
  }
  void forget_record() { (void)m_store->remove(signin_service, "shared"); }

  // Another holder's fresh lock file.
  void hold_lock() const {
    std::filesystem::create_directories(m_dir);
    std::ofstream(lock_file()) << "1\n";
  }

 private:
  std::shared_ptr<platform::CredentialStore> m_store = platform::make_system_credential_store();
  std::filesystem::path m_dir;
};

// Polls (requests, files and a child's streams have no change event to wait on) until pred
// holds or the time-out.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls a child's error-stream file (it has no change event) until pred holds or the time-out.
inline bool stderr_shows(const ShellProcess& shell, const std::function<bool(const std::string&)>& pred,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return eventually([&] { return pred(shell.stderr_text()); }, timeout);
}

inline bool stderr_has(const ShellProcess& shell, const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return stderr_shows(shell, [&](const std::string& all) { return all.find(text) != std::string::npos; }, timeout);
}

inline std::size_t count_of(const std::string& all, const std::string& text) {
  std::size_t n = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

}  // namespace halvi::e2e
