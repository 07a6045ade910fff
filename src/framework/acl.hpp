// The permission tables: which windows, on which pages, may call which command. Built once at
// start from the permission data (manifests and capabilities, JSON) and checked on every call
// by the command channel, before the dispatcher.
//
// A page is local when it is one of the application's built-in pages (scheme "halvi-app"),
// remote otherwise. A grant matches when its context matches the page (a remote grant through
// its URL pattern) and one of its window-label globs matches the calling window's label.
//
// Threads: immutable once built; check() may be called from any thread.
#pragma once
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace halvi::framework {

inline constexpr std::string_view builtin_scheme = "halvi-app";

// The remote origins the capabilities name, as settings (build settings in the shell, a
// loopback server in tests). The permission data refers to them as "{web_origin}",
// "{second_origin}" and "{platform_domain}".
struct AclSettings {
  std::string web_origin;       // "https://app.halvi.example"
  std::string second_origin;    // "https://www.halvi.example"
  std::string platform_domain;  // "halvi.example"
};

// A glob over the whole label: "*" matches any run of characters, every other character itself.
class LabelPattern {
 public:
  explicit LabelPattern(std::string_view glob);
  bool matches(std::string_view label) const;
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  std::vector<std::string> m_literals;  // the text between the stars
};

// An address pattern: scheme "https" and a host, exact or "*." + domain (every subdomain, not
// the bare domain). Only the default port. An absent or empty query or fragment, and an
// absent, empty or "/" path, accept anything. Both the pattern and the address are read by the
// URL parser, so the parts compared are those of the address as the web view serializes it.
class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> compile(std::string_view text);
  bool matches(std::string_view address) const;
  bool matches(const url::Url& address) const;
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  std::string m_host;         // exact host, or the domain after "*."
  bool m_any_subdomain = false;
  std::optional<std::string> m_path, m_query, m_fragment;  // none: any
};

struct ResolvedGrant {
  bool local = false;                 // a built-in page; otherwise remote through url
  std::optional<UrlPattern> url;      // remote grants only
  std::vector<LabelPattern> windows;  // window-label globs
  std::vector<LabelPattern> webviews; // web-view label globs (none in this application)
};

// One permission of a manifest: the commands it allows or denies.
struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Manifest {
  std::optional<std::vector<std::string>> default_set;  // permission names of the set "default"
  std::map<std::string, PermissionEntry, std::less<>> permissions;
};

using GrantMap = std::map<std::string, std::vector<ResolvedGrant>, std::less<>>;

class Acl {
 public:
  // Empty tables: every call is refused.
  Acl() = default;

  // permissions_json: {"manifests": {key: {"default": [...]?, "permissions": {id: {"allow":
  // [...], "deny": [...]}}}}}; capabilities_json: [{"identifier", "local": bool, "remote":
  // [url patterns], "windows": [globs], "permissions": [names]}]. A permission name with no ':'
  // belongs to the application manifest "__app-acl__"; "a:b:c" is permission "c" of manifest
  // "a:b"; "default" names a manifest's default set. Fails on malformed data, an unknown
  // permission or a pattern that does not compile.
  static std::expected<Acl, std::string> build(std::string_view permissions_json,
                                               std::string_view capabilities_json,
                                               const AclSettings& settings);

  // Success, or "Command NAME not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                         std::string_view page_url) const;

  const std::map<std::string, Manifest, std::less<>>& manifests() const { return m_manifests; }
  const GrantMap& allowed() const { return m_allowed; }
  const GrantMap& denied() const { return m_denied; }

 private:
  std::map<std::string, Manifest, std::less<>> m_manifests;
  GrantMap m_allowed;
  GrantMap m_denied;
};

// True when the address is a page of the built-in scheme.
bool is_local_page(std::string_view page_url);

}  // namespace halvi::framework
