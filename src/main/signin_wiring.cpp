#include "main/signin_wiring.hpp"

#include "halvi/build_settings.hpp"
#include "main/own_page.hpp"
#include "signin/command_settings.hpp"

namespace halvi::shell {

signin::SigninSettings shell_signin_settings() {
  return {std::string(build::web_origin), std::string(build::credential_service)};
}

void install_signin_command_settings() {
  signin::set_command_settings({shell_signin_settings(), std::string(build::panel_address), &is_own_page});
}

}  // namespace halvi::shell
