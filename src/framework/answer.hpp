// Settling a command's reply from its body's result.
#pragma once
#include <exception>
#include <type_traits>

#include "framework/invocation.hpp"

namespace halvi::framework {

// Runs the body and answers its result (a std::expected): a value as JSON (nothing as null), an
// error as text. An exception thrown by the body is answered with its text.
template <class Body>
void answer(const Reply& reply, Body body) {
  try {
    auto result = body();
    if (!result) {
      reply.err(result.error());
    } else if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      reply.ok(nullptr);
    } else {
      reply.ok(Json(*result));
    }
  } catch (const std::exception& e) {
    reply.err(e.what());
  } catch (...) {
    reply.err("internal error");
  }
}

}  // namespace halvi::framework
