#include "main/dispatcher.hpp"

#include <memory>

#include "framework/core_commands.hpp"
#include "framework/runtime.hpp"
#include "main/gate.hpp"
#include "main/speech.hpp"
#include "main/window_commands.hpp"
#include "orvim/downloads.hpp"
#include "orvim/install.hpp"
#include "orvim/installed.hpp"
#include "orvim/launch.hpp"
#include "remote/commands.hpp"
#include "signin/commands.hpp"

namespace halvi::shell {
namespace {

using Handler = std::function<void(framework::Invocation&)>;
using PanelBody = void (*)(framework::Invocation&, std::string_view panel_address);
using ShellBody = void (*)(framework::Invocation&, const context::ShellContext& shell);

}  // namespace

std::vector<CommandRow> command_table(const context::ShellContext& shell) {
  auto bound = std::make_shared<const context::ShellContext>(shell);
  auto with_panel = [bound](PanelBody body) -> Handler {
    return [bound, body](framework::Invocation& inv) { body(inv, bound->panel_address); };
  };
  auto with_shell = [bound](ShellBody body) -> Handler {
    return [bound, body](framework::Invocation& inv) { body(inv, *bound); };
  };
  return {
      {"tts_stop", Answered::at_once, tts_stop},
      {"tts_speak", Answered::at_once, tts_speak},
      {"tts_available", Answered::at_once, tts_available},
      {"halvi_gate_open", Answered::at_once, with_panel(halvi_gate_open)},
      {"halvi_gate_show", Answered::at_once, with_panel(halvi_gate_open)},
      {"halvi_app_ready", Answered::at_once, with_panel(halvi_app_ready)},
      {"halvi_window_ctl", Answered::task, halvi_window_ctl},
      {"halvi_open_window", Answered::task, with_panel(halvi_open_window)},
      {"halvi_open_app_window", Answered::at_once, with_panel(halvi_open_app_window)},
      {"halvi_update_begin", Answered::at_once, orvim::halvi_update_begin},
      {"halvi_update_chunk", Answered::at_once, orvim::halvi_update_chunk},
      {"halvi_orvim_begin", Answered::at_once, orvim::halvi_orvim_begin},
      {"halvi_orvim_chunk", Answered::at_once, orvim::halvi_orvim_chunk},
      {"halvi_orvim_cancel", Answered::at_once, orvim::halvi_orvim_cancel},
      {"halvi_update_install", Answered::at_once, orvim::halvi_update_install},
      {"halvi_orvim_install", Answered::task, orvim::halvi_orvim_install},
      {"halvi_orvim_installed", Answered::task_reply_only, orvim::halvi_orvim_installed},
      {"halvi_orvim_launch", Answered::at_once, orvim::halvi_orvim_launch},
      {"halvi_rd_start", Answered::task_reply_only, with_panel(remote::halvi_rd_start)},
      {"halvi_rd_set_password", Answered::task, with_panel(remote::halvi_rd_set_password)},
      {"halvi_rd_new_password", Answered::task_reply_only, with_panel(remote::halvi_rd_new_password)},
      {"halvi_rd_info", Answered::task_reply_only, with_panel(remote::halvi_rd_info)},
      {"halvi_signin_state", Answered::at_once, with_shell(signin::halvi_signin_state)},
      {"halvi_signin_mint", Answered::task, with_shell(signin::halvi_signin_mint)},
      {"halvi_signin_share", Answered::task, with_shell(signin::halvi_signin_share)},
      {"halvi_signin_forget", Answered::task_reply_only, with_shell(signin::halvi_signin_forget)},
      {"halvi_signin_forget_here", Answered::task, with_shell(signin::halvi_signin_forget_here)},
  };
}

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

framework::InvokeHandler make_invoke_handler(const context::ShellContext& shell) {
  auto table = std::make_shared<const std::vector<CommandRow>>(command_table(shell));
  return [table](framework::Invocation& inv) {
    if (dispatch(*table, inv)) return true;
    // The framework hands on the core commands it grants but does not answer itself.
    if (framework::is_core_command(inv.command)) {
      inv.reply.err("Command " + inv.command + " is not provided by this shell");
      return true;
    }
    return false;
  };
}

}  // namespace halvi::shell
