// The built-in asset scheme "halvi-app": "halvi-app://localhost/<path>" serves the embedded
// asset of that path ("/index.html", the placeholder page); every other address of the scheme is
// not found. No content-security policy.
#pragma once
#include <webkit2/webkit2.h>

#include "framework/app_context.hpp"

namespace halvi::framework::gtk {

// Registers the scheme on the context, once; assets must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace halvi::framework::gtk
