// The one page-command handler: selects a command by its exact name (byte for byte, whole
// name, case-sensitive) and runs it at once on the calling (main) thread, or starts it as a
// task on the run time's worker pool and returns. Either way the call's reply settles once.
// Names it does not know are left to the framework ("Command NAME not found").
//
// Threads: called on the main thread, one call at a time. Takes no lock, keeps no state.
#pragma once
#include <span>
#include <string_view>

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
  // Reads its arguments (an argument error settles the reply) and settles the reply.
  void (*handler)(framework::Invocation& inv);
};

// The shell's commands. A command whose body does not exist yet has no row.
std::span<const CommandRow> command_table();

// Dispatches over a given table (tests use their own).
bool dispatch(std::span<const CommandRow> table, framework::Invocation& inv);

// dispatch(command_table(), inv): the handler given to the framework.
bool invoke_handler(framework::Invocation& inv);

}  // namespace halvi::shell
