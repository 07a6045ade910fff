#include "framework/weburl.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <utility>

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

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A browser keeps these as they are in a path, query or fragment (it serialises them so), but
// the strict grammar has no place for them there: a page address like "/list?ids[]=1|2" must
// still parse. Returns the text with each such character replaced by a neutral letter, same
// length, so the parts can be cut from the original text at the same offsets. The authority is
// left untouched, so the host is parsed exactly as before.
std::string with_stand_ins(std::string_view text) {
  std::string out(text);
  auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  std::size_t tail = colon + 1;
  if (out.compare(tail, 2, "//") == 0) tail = out.find_first_of("/?#", tail + 2);
  bool in_fragment = false;
  for (std::size_t i = tail; i < out.size(); ++i) {
    char c = out[i];
    bool stand_in = c == '[' || c == ']' || c == '|' || c == '^' || c == '{' || c == '}' || c == '`';
    if (c == '#') stand_in = std::exchange(in_fragment, true);
    if (c == '%') stand_in = i + 2 >= out.size() || !is_hex(out[i + 1]) || !is_hex(out[i + 2]);
    if (stand_in) out[i] = 'x';
  }
  return out;
}

// The same part of the original text as `part` is of `parsed` (same length and offsets).
std::string original_part(std::string_view text, const std::string& parsed, std::string_view part) {
  return std::string(text.substr(static_cast<std::size_t>(part.data() - parsed.data()), part.size()));
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return {};
}

}  // namespace

std::expected<WebUrl, std::string> parse_web_url(std::string_view text) {
  if (browser_would_repair(text)) return std::unexpected(std::string("address needs repair"));
  const std::string strict = with_stand_ins(text);
  auto parsed = boost::urls::parse_uri(strict);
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
  url.path = original_part(text, strict, u.encoded_path());
  if (url.path.empty() && url.has_host && (url.scheme == "http" || url.scheme == "https")) url.path = "/";
  url.has_query = u.has_query();
  if (url.has_query) url.query = original_part(text, strict, u.encoded_query());
  url.has_fragment = u.has_fragment();
  if (url.has_fragment) url.fragment = original_part(text, strict, u.encoded_fragment());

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
