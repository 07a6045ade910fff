#include "main/shell_context.hpp"

#include "halvi/build_settings.hpp"

namespace halvi::shell {

signin::SigninSettings shell_signin_settings() {
  return {std::string(build::web_origin), std::string(build::credential_service)};
}

context::ShellContext compiled_shell_context() {
  return {std::string(build::panel_address), shell_signin_settings()};
}

}  // namespace halvi::shell
