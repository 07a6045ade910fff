// What one piece of sign-in work carries: the credential entry's names, its own HTTP client,
// the sign-in folder and how long it may wait for the device lock. Built by each caller for one
// piece of work and owned by it; not shared between threads.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "net/http.hpp"
#include "net/settings.hpp"

namespace halvi::signin {

struct SigninContext {
  std::string service;  // from credential_ids
  std::string user;     // from credential_ids: "shared"
  HttpClient client;    // from http_client
  std::filesystem::path dir;                         // from signin_dir
  std::chrono::milliseconds lock_timeout{3000};      // every caller waits 3 s
};

// The context every caller assembles: credential_ids(settings), http_client(settings), `dir`,
// and the 3 s lock time-out.
SigninContext make_signin_context(const SigninSettings& settings, std::filesystem::path dir);

}  // namespace halvi::signin
