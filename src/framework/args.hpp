// Reading a command's named arguments from its payload. Every failure is the argument error,
// which names the command and the key, so the page can tell which argument was wrong.
//
// Rules: a required text must be present and a JSON string; an optional argument that is
// missing or null is none, any other value of the wrong JSON type fails; a raw byte payload
// fails every keyed read. Safe on any thread (reads the Invocation only).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::framework {

// A JSON string.
std::expected<std::string, std::string> arg_text(const Invocation& inv, std::string_view key);

// A JSON string, or none.
std::expected<std::optional<std::string>, std::string> arg_opt_text(const Invocation& inv,
                                                                    std::string_view key);

// Any JSON number as a 64-bit float, or none.
std::expected<std::optional<double>, std::string> arg_opt_number(const Invocation& inv,
                                                                 std::string_view key);

// A non-negative JSON integer that fits 64 bits unsigned, or none. Fractions, negative numbers
// and booleans fail.
std::expected<std::optional<std::uint64_t>, std::string> arg_opt_count(const Invocation& inv,
                                                                       std::string_view key);

// The argument error itself, for readers of other kinds.
std::string arg_error(const Invocation& inv, std::string_view key, std::string_view reason);

}  // namespace halvi::framework
