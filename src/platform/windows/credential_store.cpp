// The Windows credential manager as the system credential store: one generic credential per
// (service, user), target name "<user>.<service>", persisted for the user's roaming profile,
// the secret stored as UTF-16LE without a terminator.
#include "platform/credential_store.hpp"

#include <cstring>

#include "platform/process.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <wincred.h>  // needs windows.h first

namespace halvi::platform {

namespace {

// Stored as the entry's comment: which layer wrote it.
constexpr wchar_t layer_version[] = L"halvi credential store 1";

// Call this right after the failed call, since another API call may replace the thread's last
// error.
std::string last_error_text() { return os_error_text(static_cast<int>(::GetLastError())); }

// User "anna" and service "mail" give "anna.mail". A NUL is refused because the Cred functions
// take C strings and would stop at it, naming a different entry. The callers report both kinds of
// failure as ERROR_NO_UNICODE_TRANSLATION.
std::optional<std::wstring> target_name(const std::string& service, const std::string& user) {
  auto wide = windows::to_wide(user + "." + service);
  if (!wide || wide->find(L'\0') != std::wstring::npos) return std::nullopt;
  return wide;
}

// A missing entry is an ordinary answer here, not an error: do_read gives an empty optional and
// do_remove gives false. Every method builds its key through target_name, so they all reach the
// same entry.
class WindowsCredentialStore final : public CredentialStore {
 protected:
  std::expected<std::optional<std::string>, std::string> do_read(const std::string& service,
                                                                 const std::string& user) override {
    auto target = target_name(service, user);
    if (!target) return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      if (::GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>();
      return std::unexpected(last_error_text());
    }
    const DWORD size = found->CredentialBlobSize;
    // The blob size is in bytes and the string counts 2-byte units, so 6 bytes make 3 units. An
    // odd size rounds down, which keeps the copy inside the blob until the check below refuses it.
    std::wstring secret(size / 2, L'\0');
    if (size >= 2) std::memcpy(secret.data(), found->CredentialBlob, secret.size() * 2);
    ::CredFree(found);
    // Tested only after CredFree, so that this return and the ones below cannot leak the entry.
    if (size % 2 != 0)
      return std::unexpected(std::string("credential secret is not UTF-16 text (odd byte length)"));
    auto text = windows::to_utf8_strict(secret);
    if (!text) return std::unexpected(std::string("credential secret is not valid UTF-16 text"));
    return std::optional<std::string>(std::move(*text));
  }

  std::expected<void, std::string> do_write(const std::string& service, const std::string& user,
                                            std::string_view secret) override {
    auto target = target_name(service, user);
    auto wide_user = windows::to_wide(user);
    auto wide_secret = windows::to_wide(secret);
    // All three conversions must succeed before anything is written.
    if (!target || !wide_user || !wide_secret)
      return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    CREDENTIALW entry{};
    entry.Type = CRED_TYPE_GENERIC;
    // The entry only borrows these buffers, so the strings must outlive the CredWriteW call.
    entry.TargetName = target->data();
    entry.UserName = wide_user->data();
    entry.Comment = const_cast<wchar_t*>(layer_version);
    entry.Persist = CRED_PERSIST_ENTERPRISE;
    // Counted in bytes without the terminator: a three-letter secret gives 6.
    entry.CredentialBlobSize = static_cast<DWORD>(wide_secret->size() * sizeof(wchar_t));
    entry.CredentialBlob = wide_secret->empty() ? nullptr : reinterpret_cast<LPBYTE>(wide_secret->data());
    // Replaces an entry that already has this target name and type.
    const BOOL written = ::CredWriteW(&entry, 0);
    // Taken before the wipe, so that no later call can change the code; it is used only when the
    // write failed.
    const DWORD error = ::GetLastError();
    ::SecureZeroMemory(wide_secret->data(), wide_secret->size() * sizeof(wchar_t));
    if (!written) return std::unexpected(os_error_text(static_cast<int>(error)));
    return {};
  }

  std::expected<bool, std::string> do_remove(const std::string& service,
                                             const std::string& user) override {
    auto target = target_name(service, user);
    if (!target) return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    if (::CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) return true;
    if (::GetLastError() == ERROR_NOT_FOUND) return false;
    return std::unexpected(last_error_text());
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() {
  return std::make_shared<WindowsCredentialStore>();
}

}  // namespace halvi::platform
