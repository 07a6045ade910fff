// The identity record the framework needs before it builds the application: configuration,
// package information, the built-in assets, the windows' default icon and the permission
// tables. Filled once at start (the shell's app_context()); read-only afterwards.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/window.hpp"

namespace halvi::framework {

// What the framework always does needs no switch here: it puts its global script interface
// into every page, adds no script that freezes the page's prototypes, and serves the built-in
// pages from the assets embedded at build time (dist-stub/), never from a development address.
struct AppConfig {
  std::string product_name;             // "Halvi-pellor"
  std::string version;                  // "1.0.0"
  std::string identifier;               // "io.halvi.desktop.pellor"
  std::optional<std::string> publisher; // none in this build
  std::optional<std::string> main_binary_name;
  // Windows made from the configuration: none, every window is created in code.
  std::vector<WindowSpec> windows;
  // Content-security policy of the built-in pages: none.
  std::optional<std::string> csp;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none
};

struct PackageInfo {
  std::string name;         // "Halvi-pellor"
  SemVer version;
  std::string authors;      // "Halvi"
  std::string description;  // "Halvi desktop standalone — pellor"
  std::string identifier_name;  // the name in identifier form, "halvi_pellor"
};

// Built-in pages by path ("/index.html"), embedded at build time, served by the framework
// under the built-in scheme without a content-security policy.
struct EmbeddedAssets {
  std::map<std::string, std::string_view, std::less<>> files;
  std::optional<std::string_view> get(std::string_view path) const {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

// The media type an asset is served with, from its path's extension; an unknown extension is
// "application/octet-stream", which no page runs.
std::string_view asset_content_type(std::string_view path);

// Pixels in the order red, green, blue, alpha, rows from the top.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  EmbeddedAssets assets;
  RgbaImage default_window_icon;
  Acl acl;
};

}  // namespace halvi::framework
