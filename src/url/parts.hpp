// The parser's working record of an address: the standard's URL record, with the path kept
// serialized ("/a/b"; a list of segments is never needed apart from its last one).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::url::detail {

struct Parts {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  std::string path;                 // "/seg/seg", or the opaque path as it is
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);
// 21, 80, 443 for ftp, http(s), ws(s); none for the others.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace halvi::url::detail
