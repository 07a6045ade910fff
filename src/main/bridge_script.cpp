#include "main/bridge_script.hpp"

#include "embedded/bridge_js.hpp"

namespace halvi::shell {

std::string_view bridge_script() { return halvi::embedded::bridge_js; }

}  // namespace halvi::shell
