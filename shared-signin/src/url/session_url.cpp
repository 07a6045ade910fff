/*
 * Builds the address that carries a ticket and a return path as two percent-encoded query values,
 * and cuts an address down to a path on the same site. session_url encodes the return path without
 * reducing it, so the cut has to happen in local_return_path beforehand. The functions share no
 * state.
 */
#include "url/session_url.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"
#include "url/url.hpp"

namespace halvi::signin {

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // A plain char may be signed, and a negative value shifted right would index before the table.
    // Byte 0xC3 gives hex[12] and hex[3], so "%C3".
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    }
  }
  return out;
}

std::string local_return_path(std::string_view address) {
  std::string_view rest = text::trim_white_space(address);
  std::string path;
  // An address with a host is cut where the browser cuts it (back slashes, tabs and the
  // like read as it reads them); any other text by the characters alone.
  if (auto parsed = halvi::url::parse(rest); parsed && parsed->has_host()) {
    path = parsed->path_query_fragment();
    if (!path.starts_with('/')) path.insert(0, 1, '/');
  } else {
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 3);
    const auto first = rest.find_first_of("/?#");
    if (first == std::string_view::npos) path = "/";
    else if (rest[first] == '/') path = std::string(rest.substr(first));
    else path = "/" + std::string(rest.substr(first));
  }
  auto host_like = [](char c) { return c == '/' || c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
  // Both branches leave a leading "/", so position 1 is valid even for "/" alone. For "/\/x", drop
  // stops at 3 and two characters are erased, which leaves "/x".
  std::size_t drop = 1;
  while (drop < path.size() && host_like(path[drop])) ++drop;
  path.erase(1, drop - 1);
  return path;
}

std::string session_url(std::string_view web_origin, std::string_view ticket, std::string_view return_path) {
  std::string url(web_origin);
  url += "/api/sso/session?ticket=";
  url += percent_encode(ticket);
  url += "&next=";
  url += percent_encode(return_path);
  return url;
}

}  // namespace halvi::signin
