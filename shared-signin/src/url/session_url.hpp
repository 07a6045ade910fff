// Browser addresses of the single-sign-on hand-off: percent-encoding, the return path, and
// the session address that carries a ticket to the panel page. Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>

namespace halvi::signin {

// Every byte but A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, always beginning with exactly one "/", so that
// it can only name a page of the same site: "scheme://host/a?b#c" gives "/a?b#c", an address
// without a path gives "/". An address with a host is cut as the URL parser writes it out
// again (back slashes, tabs and dot segments read as a browser reads them). Slashes, back
// slashes, tabs and line breaks right after the first "/" are dropped, since a browser would
// read "//", "/\" (or "/<tab>/") as another host.
std::string local_return_path(std::string_view address);

// web_origin + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded return path.
std::string session_url(std::string_view web_origin, std::string_view ticket, std::string_view return_path);

}  // namespace halvi::signin
