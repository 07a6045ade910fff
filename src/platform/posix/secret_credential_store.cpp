// The credential store on the desktop's Secret Service (gnome-keyring, KWallet) via libsecret.
// Entries carry our own schema with the attributes "service" and "username". There is no
// fallback: when no Secret Service answers, every call fails with libsecret's error text.
#include <libsecret/secret.h>

#include "platform/credential_store.hpp"

namespace halvi::platform {
namespace {

const SecretSchema* halvi_schema() {
  static const SecretSchema schema = {
      "org.halvi.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

std::string take_error_text(GError* error) {
  std::string text = error && error->message ? error->message : "Secret Service error";
  g_clear_error(&error);
  return "Secret Service: " + text;
}

class SecretCredentialStore final : public CredentialStore {
 protected:
  std::expected<std::optional<std::string>, std::string> do_read(const std::string& service,
                                                                 const std::string& user) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(halvi_schema(), nullptr, &error, "service", service.c_str(),
                                                "username", user.c_str(), nullptr);
    if (error) {
      secret_password_free(secret);
      return std::unexpected(take_error_text(error));
    }
    if (!secret) return std::optional<std::string>();
    std::string text(secret);
    secret_password_free(secret);  // wipes the library's copy
    return std::optional<std::string>(std::move(text));
  }

  std::expected<void, std::string> do_write(const std::string& service, const std::string& user,
                                            std::string_view secret) override {
    // libsecret takes a C string: a NUL would cut the secret short without telling.
    if (secret.find('\0') != std::string_view::npos)
      return std::unexpected(std::string("credential secret holds a NUL character"));
    const std::string label = "Halvi shared sign-in (" + service + ")";
    const std::string text(secret);
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(halvi_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   text.c_str(), nullptr, &error, "service", service.c_str(),
                                                   "username", user.c_str(), nullptr);
    if (error || !ok) return std::unexpected(take_error_text(error));
    return {};
  }

  std::expected<bool, std::string> do_remove(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(halvi_schema(), nullptr, &error, "service",
                                                        service.c_str(), "username", user.c_str(), nullptr);
    if (error) return std::unexpected(take_error_text(error));
    return removed != FALSE;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() {
  return std::make_shared<SecretCredentialStore>();
}

}  // namespace halvi::platform
