#include "framework/weburl.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace halvi::framework {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Characters a browser strips, rewrites or encodes before parsing.
bool browser_would_repair(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c >= 0x80 || c == '\\') return true;
  }
  return false;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return {};
}

}  // namespace

std::expected<WebUrl, std::string> parse_web_url(std::string_view text) {
  if (browser_would_repair(text)) return std::unexpected(std::string("address needs repair"));
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::unexpected(std::string("not an absolute address"));
  const boost::urls::url_view& u = *parsed;

  WebUrl url;
  url.scheme = lower_ascii(u.scheme());
  url.has_host = u.has_authority();
  if (url.has_host) {
    std::string_view host = u.encoded_host();
    if (host.find('%') != std::string_view::npos) {
      return std::unexpected(std::string("percent-encoded host"));
    }
    url.host = lower_ascii(host);
    // A browser refuses a port outside 0..65535, so such an address names no host at all.
    if (u.has_port() && (u.port().size() > 5 || (!u.port().empty() && std::stoul(std::string(u.port())) > 65535)))
      return std::unexpected(std::string("port out of range"));
    if (u.has_port() && u.port() != default_port(url.scheme)) url.port = u.port();
    if (u.has_userinfo()) url.userinfo = u.encoded_userinfo();
  }
  url.path = u.encoded_path();
  if (url.path.empty() && url.has_host && (url.scheme == "http" || url.scheme == "https")) url.path = "/";
  url.has_query = u.has_query();
  if (url.has_query) url.query = u.encoded_query();
  url.has_fragment = u.has_fragment();
  if (url.has_fragment) url.fragment = u.encoded_fragment();

  url.href = url.scheme + ":";
  if (url.has_host) {
    url.href += "//";
    if (u.has_userinfo()) url.href += url.userinfo + "@";
    url.href += url.host;
    if (!url.port.empty()) url.href += ":" + url.port;
  }
  url.href += url.path;
  if (url.has_query) url.href += "?" + url.query;
  if (url.has_fragment) url.href += "#" + url.fragment;
  return url;
}

}  // namespace halvi::framework
