// The product's start-up steps: the shell's rules joined to the window back end. Kept apart
// from start.cpp so that the rules build and test without a window.
#include "main/app_context.hpp"
#include "main/dispatcher.hpp"
#include "main/shell_context.hpp"
#include "main/start.hpp"
#include "halvi/build_settings.hpp"

namespace halvi::shell {

StartSteps default_start_steps() {
  StartSteps steps;
  steps.make_context = [] { return app_context(); };
  steps.run = [](framework::ApplicationSpec spec, int argc, char** argv) {
    return framework::run_application(std::move(spec), argc, argv);
  };
  steps.invoke_handler = make_invoke_handler(compiled_shell_context());
  steps.side_mode = run_side_mode;
  steps.panel_address = std::string(build::panel_address);
  return steps;
}

int shell_main(int argc, char** argv) { return shell_main(argc, argv, default_start_steps()); }

}  // namespace halvi::shell
