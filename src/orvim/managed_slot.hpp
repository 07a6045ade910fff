// Reading the managed download slots from a command.
#pragma once
#include <expected>
#include <string>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/invocation.hpp"

namespace halvi::orvim {

// The managed slot of type S, or the argument error when it was not registered at start.
template <class S>
std::expected<S*, std::string> managed_slot(framework::Invocation& inv) {
  S* slot = inv.app ? inv.app->state<S>() : nullptr;
  if (!slot) return std::unexpected(framework::arg_error(inv, "slot", "state not registered"));
  return slot;
}

}  // namespace halvi::orvim
