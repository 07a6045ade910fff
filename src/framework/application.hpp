// Building and running the application: the context record, the one page-command handler and
// the setup step, run once on the main thread when the event loop starts.
#pragma once
#include <expected>
#include <functional>
#include <string>

#include "framework/app.hpp"
#include "framework/app_context.hpp"
#include "framework/invocation.hpp"

namespace halvi::framework {

struct ApplicationSpec {
  AppContext context;
  InvokeHandler invoke_handler;
  std::function<std::expected<void, std::string>(App&)> setup;
};

// Runs the event loop on the calling thread until the last window closes or App::exit is
// called. Answers the exit code, or the framework's error when it cannot build or run the
// application (a failing setup step included).
std::expected<int, std::string> run_application(ApplicationSpec spec, int argc, char** argv);

}  // namespace halvi::framework
