#include "framework/args.hpp"

#include <limits>

namespace halvi::framework {
namespace {

std::string_view json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_integer:
      return v.get<std::int64_t>() < 0 ? "a negative integer" : "an integer";
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    default: return "an unsupported value";
  }
}

// The member for key: nullptr when missing or null; an error for a payload without members.
std::expected<const Json*, std::string> member(const Invocation& inv, std::string_view key) {
  const Json* payload = std::get_if<Json>(&inv.payload);
  if (!payload) return std::unexpected(arg_error(inv, key, "the payload is raw bytes, not named arguments"));
  if (payload->is_null()) return nullptr;  // invoked without arguments
  if (!payload->is_object()) {
    return std::unexpected(arg_error(inv, key, "the payload is not an object of named arguments"));
  }
  auto it = payload->find(key);
  if (it == payload->end() || it->is_null()) return nullptr;
  return &*it;
}

std::string wrong_type(const Invocation& inv, std::string_view key, std::string_view expected,
                       const Json& found) {
  return arg_error(inv, key,
                   "expected " + std::string(expected) + ", found " + std::string(json_type_name(found)));
}

}  // namespace

std::string arg_error(const Invocation& inv, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.command + "`: " + std::string(reason);
}

std::expected<std::optional<std::string>, std::string> arg_opt_text(const Invocation& inv,
                                                                    std::string_view key) {
  auto m = member(inv, key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::nullopt;
  if (!(*m)->is_string()) return std::unexpected(wrong_type(inv, key, "a string", **m));
  return (*m)->get<std::string>();
}

std::expected<std::string, std::string> arg_text(const Invocation& inv, std::string_view key) {
  auto v = arg_opt_text(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(arg_error(inv, key, "missing required key"));
  return std::move(**v);
}

std::expected<std::optional<double>, std::string> arg_opt_number(const Invocation& inv,
                                                                 std::string_view key) {
  auto m = member(inv, key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::nullopt;
  if (!(*m)->is_number()) return std::unexpected(wrong_type(inv, key, "a number", **m));
  return (*m)->get<double>();
}

std::expected<std::optional<std::uint64_t>, std::string> arg_opt_count(const Invocation& inv,
                                                                       std::string_view key) {
  auto m = member(inv, key);
  if (!m) return std::unexpected(m.error());
  if (!*m) return std::nullopt;
  const Json& v = **m;
  // The parser keeps every non-negative integer that fits 64 bits as unsigned; anything
  // else (fraction, negative, too large, not a number) is not a count.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return std::unexpected(wrong_type(inv, key, "a non-negative integer", v));
}

}  // namespace halvi::framework
