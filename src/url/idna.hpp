// Domain to ASCII for non-ASCII (or "xn--") domains: UTS #46 processing with the flags the URL
// standard sets (CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off; CheckBidi and
// CheckJoiners on; nontransitional). The one file that knows the IDNA library in use.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace halvi::url::detail {

// `domain` is UTF-8 (ill-formed bytes read as U+FFFD). No value when the domain is refused.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace halvi::url::detail
