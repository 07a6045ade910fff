#include "main/dispatcher.hpp"

#include <array>

#include "framework/runtime.hpp"
#include "main/gate.hpp"

namespace halvi::shell {
namespace {

constexpr auto rows = std::to_array<CommandRow>({
    {"halvi_gate_open", Answered::at_once, halvi_gate_open},
    {"halvi_gate_show", Answered::at_once, halvi_gate_show},
    {"halvi_app_ready", Answered::at_once, halvi_app_ready},
});

}  // namespace

std::span<const CommandRow> command_table() { return rows; }

bool dispatch(std::span<const CommandRow> table, framework::Invocation& inv) {
  const CommandRow* row = nullptr;
  for (const auto& r : table) {
    if (r.name == inv.command) {
      row = &r;
      break;
    }
  }
  if (!row) return false;

  switch (row->answered) {
    case Answered::at_once:
      row->handler(inv);
      break;
    case Answered::task:
      framework::Runtime::global().spawn(
          [handler = row->handler, call = std::move(inv)]() mutable { handler(call); });
      break;
    case Answered::task_reply_only: {
      framework::Invocation call;
      call.command = inv.command;
      call.reply = std::move(inv.reply);
      inv = framework::Invocation{};
      framework::Runtime::global().spawn([handler = row->handler, call = std::move(call)]() mutable { handler(call); });
      break;
    }
  }
  return true;
}

bool invoke_handler(framework::Invocation& inv) { return dispatch(command_table(), inv); }

}  // namespace halvi::shell
