// The URL serializer, the origin, and the getters that need more than an offset.
#include "url/url.hpp"

#include <charconv>

#include "url/parts.hpp"

namespace halvi::url {
namespace detail {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// A special scheme need not have a default port: "file" has none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Url assemble(const Parts& parts) {
  Url u;
  std::string& h = u.href_;
  // The extra 16 covers the separators and a port of five digits.
  h.reserve(parts.scheme.size() + parts.username.size() + parts.password.size() + parts.path.size() +
            (parts.host ? parts.host->size() : 0) + (parts.query ? parts.query->size() : 0) +
            (parts.fragment ? parts.fragment->size() : 0) + 16);
  h += parts.scheme;
  u.scheme_end_ = h.size();
  h += ':';
  u.has_host_ = parts.host.has_value();
  if (parts.host) {
    h += "//";
    u.username_begin_ = h.size();
    h += parts.username;
    // Parts that may be missing start as empty ranges, so their getters give an empty view; host()
    // also relies on the port's end being set.
    u.username_end_ = u.password_begin_ = u.password_end_ = h.size();
    if (!parts.password.empty()) {
      h += ':';
      u.password_begin_ = h.size();
      h += parts.password;
      u.password_end_ = h.size();
    }
    if (!parts.username.empty() || !parts.password.empty()) h += '@';
    u.host_begin_ = h.size();
    h += *parts.host;
    u.host_end_ = u.port_begin_ = u.port_end_ = h.size();
    if (parts.port) {
      h += ':';
      u.port_begin_ = h.size();
      h += std::to_string(*parts.port);
      u.port_end_ = h.size();
    }
  } else {
    u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = h.size();
    u.host_begin_ = u.host_end_ = u.port_begin_ = u.port_end_ = h.size();
    // Without "/." the path "//x" would read back as a host.
    if (!parts.opaque_path && parts.path.starts_with("//")) h += "/.";
  }
  u.opaque_path_ = parts.opaque_path;
  u.path_begin_ = h.size();
  h += parts.path;
  u.path_end_ = h.size();
  if (parts.query) {
    h += '?';
    h += *parts.query;
  }
  // Equal to path_end_ only when there is no query, as even an empty one adds its "?".
  u.query_end_ = h.size();
  if (parts.fragment) {
    h += '#';
    h += *parts.fragment;
  }
  return u;
}

}  // namespace detail

bool Url::special() const { return detail::is_special_scheme(scheme()); }

std::optional<std::uint16_t> Url::port_number() const {
  if (!has_port()) return std::nullopt;
  std::uint16_t value = 0;
  const auto digits = port();
  // Can't overflow: assemble wrote these digits from a 16-bit number.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::string Url::origin() const {
  const auto s = scheme();
  if (s == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out += "://";
    out += host();
    return out;
  }
  return "null";
}

}  // namespace halvi::url
