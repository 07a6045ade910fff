// The settings of the sign-in library. The library never reads compiled defaults itself: the
// shell fills this from its build settings, tests point it at a loopback server.
#pragma once
#include <string>

namespace halvi::signin {

struct SigninSettings {
  // The platform's web origin, scheme and host (and port), no trailing slash,
  // e.g. "https://app.halvi.example" or, in tests, "http://127.0.0.1:PORT".
  std::string web_origin;
  // Service name of the shared credential entry, e.g. "example.halvi.desktop.signin".
  std::string credential_service;
};

}  // namespace halvi::signin
