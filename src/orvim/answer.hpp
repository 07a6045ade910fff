// Settling a command's reply from its body's result, and reading the managed download slots.
#pragma once
#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/invocation.hpp"

namespace halvi::orvim {

// Runs the body and answers its result: a value as JSON (nothing as null), an error as text.
// An exception thrown by the body is answered with its text.
template <class Body>
void answer(const framework::Reply& reply, Body body) {
  try {
    auto result = body();
    if (!result) {
      reply.err(result.error());
    } else if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      reply.ok(nullptr);
    } else {
      reply.ok(framework::Json(*result));
    }
  } catch (const std::exception& e) {
    reply.err(e.what());
  } catch (...) {
    reply.err("internal error");
  }
}

// The managed slot of type S, or the argument error when it was not registered at start.
template <class S>
std::expected<S*, std::string> managed_slot(framework::Invocation& inv) {
  S* slot = inv.app ? inv.app->state<S>() : nullptr;
  if (!slot) return std::unexpected(framework::arg_error(inv, "slot", "state not registered"));
  return slot;
}

}  // namespace halvi::orvim
