/*
 * Turns JSON permission data into two maps from command to grants, one allowing and one denying,
 * and answers each call from them. Manifests are read first, because resolving a permission name
 * looks them up; each capability then yields its grants and its commands, and every such command
 * receives all of those grants. A check parses the page address once, consults the deny map before
 * the allow map, and refuses when neither matches. The JSON helpers report malformed data by
 * throwing, which build turns into an error result.
 */
#include "framework/acl.hpp"

#include <nlohmann/json.hpp>

namespace halvi::framework {
namespace {

using Json = nlohmann::json;
constexpr std::string_view app_manifest_key = "__app-acl__";

// A denied command and one that was never granted get the same text, so the caller cannot tell the
// two apart.
std::string refused(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string substitute(std::string text, const AclSettings& s) {
  const std::pair<std::string_view, const std::string*> keys[] = {
      {"{web_origin}", &s.web_origin}, {"{second_origin}", &s.second_origin},
      {"{platform_domain}", &s.platform_domain}};
  for (const auto& [key, value] : keys) {
    // The search resumes after the inserted value, so a value containing its own key is not
    // expanded again and the loop ends. Keys are applied in list order, each over the text the
    // earlier ones produced.
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value->size())) {
      text.replace(pos, key.size(), *value);
    }
  }
  return text;
}

// An absent key reads as an empty list. An element that is not a string throws, and the catch in
// build reports it.
std::vector<std::string> strings(const Json& parent, const char* key) {
  std::vector<std::string> out;
  if (auto it = parent.find(key); it != parent.end()) {
    for (const auto& v : *it) out.push_back(v.get<std::string>());
  }
  return out;
}

// The commands a permission name stands for, following default sets.
struct Resolved {
  std::vector<std::string> allow, deny;
};

std::expected<void, std::string> resolve(const std::map<std::string, Manifest, std::less<>>& manifests,
                                         std::string_view context_manifest, std::string_view name,
                                         Resolved& out, int depth = 0) {
  // Default sets may name other default sets, so a cycle would recurse without end but for this
  // limit. A capability's own permission name starts at depth 0, and depth 9 is refused.
  if (depth > 8) return std::unexpected("permission sets nest too deep at " + std::string(name));
  std::string_view manifest_key = context_manifest;
  std::string_view id = name;
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
    manifest_key = name.substr(0, colon);
    id = name.substr(colon + 1);
  }
  auto m = manifests.find(manifest_key);
  if (m == manifests.end()) return std::unexpected("unknown permission " + std::string(name));
  if (id == "default") {
    if (!m->second.default_set) return std::unexpected("no default set in " + std::string(manifest_key));
    for (const auto& member : *m->second.default_set) {
      // Members are resolved against the manifest that owns the set: "read" in the set of
      // "x:default" is looked up in "x", not in the application manifest. A member with its own
      // colon still selects its own manifest.
      auto r = resolve(manifests, manifest_key, member, out, depth + 1);
      if (!r) return r;
    }
    return {};
  }
  auto p = m->second.permissions.find(id);
  if (p == m->second.permissions.end()) return std::unexpected("unknown permission " + std::string(name));
  out.allow.insert(out.allow.end(), p->second.allow.begin(), p->second.allow.end());
  out.deny.insert(out.deny.end(), p->second.deny.begin(), p->second.deny.end());
  return {};
}

std::expected<std::map<std::string, Manifest, std::less<>>, std::string> read_manifests(const Json& doc) {
  std::map<std::string, Manifest, std::less<>> manifests;
  for (const auto& [key, value] : doc.at("manifests").items()) {
    Manifest m;
    // A present but empty list still counts as a default set and contributes no commands, while an
    // absent one makes resolving "default" fail.
    if (value.contains("default")) m.default_set = strings(value, "default");
    for (const auto& [id, entry] : value.at("permissions").items()) {
      m.permissions.emplace(id, PermissionEntry{id, strings(entry, "allow"), strings(entry, "deny")});
    }
    manifests.emplace(key, std::move(m));
  }
  return manifests;
}

std::vector<LabelPattern> label_patterns(const Json& capability, const char* key) {
  std::vector<LabelPattern> out;
  for (const auto& glob : strings(capability, key)) out.emplace_back(glob);
  return out;
}

}  // namespace

// ---- label globs ----

LabelPattern::LabelPattern(std::string_view glob) : m_text(glob) {
  std::string_view rest = glob;
  for (auto star = rest.find('*');; star = rest.find('*')) {
    // With no star left, substr takes the whole remainder, so a last literal is pushed even when
    // empty: "main-*" gives "main-" and "", "*" gives two empty literals, and "main" gives just
    // one.
    m_literals.emplace_back(rest.substr(0, star));
    if (star == std::string_view::npos) break;
    rest.remove_prefix(star + 1);
  }
}

bool LabelPattern::matches(std::string_view label) const {
  // m_literals has one more element than there are stars: the first must start the label, the
  // last must end it, the middle ones are found greedily left to right.
  const auto& lits = m_literals;
  if (lits.size() == 1) return label == lits[0];
  if (!label.starts_with(lits.front())) return false;
  label.remove_prefix(lits.front().size());
  // The leftmost match leaves the longest remainder for the literals that follow, so no
  // backtracking is needed.
  for (std::size_t i = 1; i + 1 < lits.size(); ++i) {
    auto at = label.find(lits[i]);
    if (at == std::string_view::npos) return false;
    label.remove_prefix(at + lits[i].size());
  }
  // Only the unconsumed part is compared, so two literals cannot share characters: "ab*ba" refuses
  // "aba", where just "a" is left after the prefix.
  return label.size() >= lits.back().size() && label.ends_with(lits.back());
}

// ---- URL patterns ----

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
  // "*" is a host character for the URL parser, so "https://*.domain" parses as it is.
  auto url = url::parse(text);
  if (!url) return std::unexpected("URL pattern " + std::string(text) + ": " + url.error().reason);
  if (url->scheme() != "https") return std::unexpected("URL pattern " + std::string(text) + ": not https");
  if (url->hostname().empty() || !url->username().empty() || !url->password().empty() || url->has_port()) {
    return std::unexpected("URL pattern " + std::string(text) + ": needs a host and no port");
  }
  UrlPattern p;
  p.m_text = std::string(text);
  p.m_any_subdomain = url->hostname().starts_with("*.");
  p.m_host = url->hostname().substr(p.m_any_subdomain ? 2 : 0);
  // matches() compares m_host literally, so a star that remains after the leading "*." is removed
  // could not act as a wildcard.
  if (p.m_host.find('*') != std::string::npos)
    return std::unexpected("URL pattern " + std::string(text) + ": \"*\" only as the first label");
  if (url->pathname() != "/") p.m_path = url->pathname();
  if (!url->query().empty()) p.m_query = url->query();
  if (!url->fragment().empty()) p.m_fragment = url->fragment();
  return p;
}

bool UrlPattern::matches(std::string_view address) const {
  auto url = url::parse(address);
  return url && matches(*url);
}

bool UrlPattern::matches(const url::Url& url) const {
  if (url.scheme() != "https" || url.has_port()) return false;
  const std::string_view host = url.hostname();
  if (m_any_subdomain) {
    // For the domain "halvi.example" (13 characters), "app.halvi.example" (17) has its dot at
    // index 3 and passes, while "nothalvi.example" has "t" before the domain and fails. The size
    // test comes first because it also keeps the index from wrapping below zero.
    if (host.size() <= m_host.size() + 1 || !host.ends_with(m_host) || host[host.size() - m_host.size() - 1] != '.')
      return false;
  } else if (host != m_host) {
    return false;
  }
  if (m_path && url.pathname() != *m_path) return false;
  if (m_query && url.query() != *m_query) return false;
  if (m_fragment && url.fragment() != *m_fragment) return false;
  return true;
}

// ---- tables ----

bool is_local_page(std::string_view page_url) {
  auto url = url::parse(page_url);
  return url && url->scheme() == builtin_scheme;
}

std::expected<Acl, std::string> Acl::build(std::string_view permissions_json,
                                           std::string_view capabilities_json,
                                           const AclSettings& settings) {
  try {
    Acl acl;
    auto manifests = read_manifests(Json::parse(permissions_json));
    if (!manifests) return std::unexpected(manifests.error());
    acl.m_manifests = std::move(*manifests);

    for (const auto& capability : Json::parse(capabilities_json)) {
      // One grant per context: the local one, or one per remote URL pattern, in their order.
      std::vector<ResolvedGrant> grants;
      if (capability.value("local", false)) {
        grants.push_back(ResolvedGrant{true, std::nullopt, label_patterns(capability, "windows"),
                                       label_patterns(capability, "webviews")});
      }
      for (const auto& pattern_text : strings(capability, "remote")) {
        auto pattern = UrlPattern::compile(substitute(pattern_text, settings));
        if (!pattern) return std::unexpected(pattern.error());
        grants.push_back(ResolvedGrant{false, std::move(*pattern), label_patterns(capability, "windows"),
                                       label_patterns(capability, "webviews")});
      }
      // Names are collected over the whole capability before any row is written, so one
      // permission's denials cover the same contexts as another's allowances.
      Resolved commands;
      for (const auto& name : strings(capability, "permissions")) {
        auto r = resolve(acl.m_manifests, app_manifest_key, name, commands);
        if (!r) return std::unexpected(r.error());
      }
      // Every command is paired with every grant: one local grant and two remote patterns add
      // three entries to its row. A command named twice gets repeated entries, which change no
      // answer because one match is enough. Without grants the row stays empty and matches
      // nothing.
      for (const auto& command : commands.allow) {
        auto& row = acl.m_allowed[command];
        row.insert(row.end(), grants.begin(), grants.end());
      }
      // A denial holds only where this capability's grants match; on other pages or windows
      // another capability can still allow the command.
      for (const auto& command : commands.deny) {
        auto& row = acl.m_denied[command];
        row.insert(row.end(), grants.begin(), grants.end());
      }
    }
    return acl;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("permission data: ") + e.what());
  }
}

namespace {

// url: the page's address, parsed once per check; none when it does not parse.
bool grant_matches(const ResolvedGrant& grant, std::string_view label, bool local, const url::Url* url) {
  // Neither kind of grant stands in for the other: a built-in page needs a local grant, whatever
  // the remote patterns say.
  if (grant.local != local) return false;
  if (!local && !(grant.url && url && grant.url->matches(*url))) return false;
  // Each window holds one web view with the window's label, so both lists test that label.
  for (const auto& p : grant.windows) {
    if (p.matches(label)) return true;
  }
  for (const auto& p : grant.webviews) {
    if (p.matches(label)) return true;
  }
  return false;
}

bool any_grant_matches(const GrantMap& map, std::string_view command, std::string_view label, bool local,
                       const url::Url* url) {
  auto row = map.find(command);
  if (row == map.end()) return false;
  for (const auto& grant : row->second) {
    if (grant_matches(grant, label, local, url)) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> Acl::check(std::string_view command, std::string_view window_label,
                                            std::string_view page_url) const {
  const auto parsed = url::parse(page_url);
  // An address that does not parse leaves url null and local false, so no grant of either kind
  // matches and the call is refused. The pointer refers into parsed, which must outlive both
  // lookups.
  const url::Url* url = parsed ? &*parsed : nullptr;
  const bool local = url && url->scheme() == builtin_scheme;
  if (any_grant_matches(m_denied, command, window_label, local, url)) {
    return std::unexpected(refused(command));
  }
  if (!any_grant_matches(m_allowed, command, window_label, local, url)) {
    return std::unexpected(refused(command));
  }
  return {};
}

}  // namespace halvi::framework
