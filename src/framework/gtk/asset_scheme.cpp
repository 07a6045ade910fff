#include "framework/gtk/asset_scheme.hpp"

#include "framework/gtk/native_guard.hpp"

namespace halvi::framework::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view body,
            std::string_view content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::optional<std::string_view> find_asset(WebKitURISchemeRequest* request, const EmbeddedAssets* assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  bool on_localhost = uri && std::string_view(uri).starts_with(std::string(builtin_scheme) + "://localhost/");
  return on_localhost && path && assets ? assets->get(path) : std::nullopt;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = *static_cast<const EmbeddedAssets**>(data);
  std::optional<std::string_view> asset;
  // Every request is finished, even when finding its asset failed.
  const bool looked_up = guarded("asset scheme", [&] { asset = find_asset(request, assets); });
  const char* text = "text/plain; charset=utf-8";
  if (asset)
    finish(request, 200, "OK", *asset, asset_content_type(webkit_uri_scheme_request_get_path(request)));
  else if (looked_up)
    finish(request, 404, "Not Found", "", text);
  else
    finish(request, 500, "Internal Server Error", "", text);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssets& assets) {
  static const EmbeddedAssets* served = nullptr;
  static bool registered = false;
  served = &assets;
  if (registered) return;
  registered = true;
  std::string scheme(builtin_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &served, nullptr);
  // A secure context, like the built-in origin of the other backends.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace halvi::framework::gtk
