// The one door from C into our code. Every GLib signal, WebKit callback, wx event handler and
// job posted to the main loop runs its body through guarded(): an exception stops there and is
// logged, because unwinding through GTK's, GLib's or WebKit's C frames is undefined.
//
// Threads: any.
#pragma once
#include <cstdio>
#include <exception>

namespace halvi::framework::gtk {

// Runs body; answers false when it threw (the exception is logged under `where`).
template <class F>
bool guarded(const char* where, F&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown exception\n", where);
  }
  return false;
}

}  // namespace halvi::framework::gtk
