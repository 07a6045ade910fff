#include "signin/side_modes.hpp"

#include <ostream>

#include "net/signin.hpp"

namespace halvi::signin {

int run_signin_side_mode(SigninSideMode mode, const SigninSettings& settings, std::ostream& out, std::ostream& err) {
  auto ctx = make_signin_context(settings, signin_dir());
  if (mode == SigninSideMode::state) {
    // No lock; a failing store reads as signed out.
    auto record = read_shared_record(ctx);
    bool signed_in = record && record->has_value();
    out << "shared sign-in: " << (signed_in ? "signed in" : "signed out") << std::endl;
    return 0;
  }
  auto signed_out = sign_out_everywhere(ctx);
  if (!signed_out) {
    err << "shared sign-in: sign-out failed (" << signed_out.error().word() << ")" << std::endl;
    return 2;
  }
  out << "shared sign-in: signed out (" << (*signed_out ? "record removed" : "no record") << ")" << std::endl;
  return 0;
}

}  // namespace halvi::signin
