// The product's start-up steps: the shell's rules joined to the window back end. Kept apart
// from start.cpp so that the rules build and test without a window.
#include "main/start.hpp"

namespace halvi::shell {

StartSteps default_start_steps() {
  StartSteps steps = shell_start_steps();
  steps.run = [](framework::ApplicationSpec spec, int argc, char** argv) {
    return framework::run_application(std::move(spec), argc, argv);
  };
  return steps;
}

int shell_main(int argc, char** argv) { return shell_main(argc, argv, default_start_steps()); }

}  // namespace halvi::shell
