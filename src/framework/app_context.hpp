// The identity record the framework needs before it builds the application: configuration,
// package information, the built-in assets, the windows' default icon and the permission
// tables. Filled once at start (the shell's app_context()); read-only afterwards.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/window.hpp"

namespace halvi::framework {

struct AppConfig {
  std::string product_name;             // "Halvi-pellor"
  std::string version;                  // "1.0.0"
  std::string identifier;               // "io.halvi.desktop.pellor"
  std::optional<std::string> publisher; // none in this build
  std::optional<std::string> main_binary_name;
  // Windows made from the configuration: none, every window is created in code.
  std::vector<WindowSpec> windows;
  // The built-in pages' folder, relative to the configuration folder ("../dist-stub").
  std::string frontend_dist;
  std::optional<std::string> dev_url;
  // Put the global script interface into every page of every window.
  bool with_global_script_interface = true;
  // Add the script that freezes the page's object prototype.
  bool freeze_prototype = false;
  // Content-security policy of the built-in pages: none.
  std::optional<std::string> csp;
  // Absolute paths of the bundle icons, in their order.
  std::vector<std::filesystem::path> bundle_icons;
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
