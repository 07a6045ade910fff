// The five sign-in page commands. halvi_signin_state is answered at once on the main thread;
// the other four are the bodies of command tasks (a worker of the run time): they read their
// arguments there, hand the lock, store and network work to the blocking pool and answer from
// there, so no worker waits on it.
//
// Answers: true/false (the state: {"signed_in":bool}); errors are the report words of
// SigninError, "no" when the own-page test fails, "worker" when a blocking task ended without
// a result. With the shared sign-in switched off every command answers false (the state:
// signed out) and touches nothing; forget_here still clears and reloads.
#pragma once
#include <expected>
#include <functional>
#include <string>

#include "framework/invocation.hpp"
#include "net/settings.hpp"
#include "context/shell_context.hpp"

namespace halvi::signin {

inline constexpr const char* not_own_page_word = "no";

// Shared by both forget commands: false when switched off, else forget_task's result on the
// blocking pool, handed to done there (an error as its word, or "worker").
void forget_body(const SigninSettings& settings, std::function<void(std::expected<bool, std::string>)> done);

// The commands, with the shell's context: its sign-in settings, and its panel address for the
// own-page test and the reload after forget_here.
void halvi_signin_state(framework::Invocation& inv, const context::ShellContext& shell);
void halvi_signin_mint(framework::Invocation& inv, const context::ShellContext& shell);
void halvi_signin_share(framework::Invocation& inv, const context::ShellContext& shell);
void halvi_signin_forget(framework::Invocation& inv, const context::ShellContext& shell);
void halvi_signin_forget_here(framework::Invocation& inv, const context::ShellContext& shell);

}  // namespace halvi::signin
