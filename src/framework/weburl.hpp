// Web addresses as a browser sees them, for the places where the shell compares addresses.
// Boost.URL parses strictly (RFC 3986); on top of that the scheme and host are lower-cased, a
// default port is dropped and an empty http(s) path is written "/". Characters a browser keeps
// as written in a path, query or fragment ("[", "]", "|", "^", "{", "}", "`", a "%" that starts
// no escape, a second "#") are accepted there and kept as they are. Input that the strict parser
// would reject but a browser would repair (back slashes, tabs, new lines, spaces or other
// control characters, non-ASCII characters, a percent-encoded host) is refused: a refusal is
// safe, a mismatch between our host check and the web view's navigation is not.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace halvi::framework {

struct WebUrl {
  std::string scheme;    // lower case
  bool has_host = false;
  std::string host;      // lower case; an IP literal keeps its brackets
  std::string port;      // empty when absent or the scheme's default
  std::string userinfo;  // as written (percent-encoded)
  std::string path;      // as written; "/" for an empty http(s) path
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
  std::string href;      // the normalised whole address
};

// Parses an absolute address. The error is a short description of what is wrong.
std::expected<WebUrl, std::string> parse_web_url(std::string_view text);

}  // namespace halvi::framework
