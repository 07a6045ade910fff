// The one page-command handler: selects a command by its exact name (byte for byte, whole
// name, case-sensitive) and runs it at once on the calling (main) thread, or starts it as a
// task on the run time's worker pool and returns. Either way the call's reply settles once.
// Names it does not know are left to the framework ("Command NAME not found").
//
// Threads: called on the main thread, one call at a time. Takes no lock, keeps no state.
#pragma once
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "context/shell_context.hpp"
#include "framework/invocation.hpp"

namespace halvi::shell {

enum class Answered {
  at_once,           // runs inside the dispatcher call
  task,              // a task gets the whole call (arguments, calling window, app)
  task_reply_only,   // a task gets only the reply; the rest of the call is released at once
};

struct CommandRow {
  std::string_view name;
  Answered answered;
  // Reads its arguments (an argument error settles the reply) and settles the reply. It holds
  // what it needs of the shell's context; a task runs a copy of it.
  std::function<void(framework::Invocation& inv)> handler;
};

// The shell's commands, their handlers bound to the given context.
std::vector<CommandRow> command_table(const context::ShellContext& shell);

// Dispatches over a given table (tests use their own).
bool dispatch(std::span<const CommandRow> table, framework::Invocation& inv);

// The handler given to the framework: dispatch over command_table(shell). A core command that
// reaches it (the framework grants it but does not answer it) is answered "Command NAME is not
// provided by this shell".
framework::InvokeHandler make_invoke_handler(const context::ShellContext& shell);

}  // namespace halvi::shell
