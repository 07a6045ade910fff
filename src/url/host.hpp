// The host parser: domains (through IDNA), IPv4 in all its number forms, IPv6, opaque hosts.
// The result is the host's serialization.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace halvi::url::detail {

// `opaque` is true for a scheme that is not special. The error names the fault.
std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque);

}  // namespace halvi::url::detail
