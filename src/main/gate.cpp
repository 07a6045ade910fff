#include "main/gate.hpp"

#include "framework/app.hpp"
#include "framework/window.hpp"
#include "context/own_page.hpp"

namespace halvi::shell {

void halvi_gate_open(framework::Invocation& inv, std::string_view panel_address) {
  if (!context::is_own_page(inv.window, panel_address)) return inv.reply.err("gate: not the application's own page");
  framework::WebWindow* window = inv.app ? inv.app->windows().find(inv.window.label) : nullptr;
  if (!window) return inv.reply.err("window " + inv.window.label + " not found");
  if (auto shown = window->show(); !shown) return inv.reply.err(shown.error());
  inv.reply.ok(nullptr);
}

void halvi_app_ready(framework::Invocation& inv, std::string_view panel_address) {
  if (!context::is_own_page(inv.window, panel_address)) return inv.reply.err("ready: not the application's own page");
  inv.reply.ok(nullptr);
}

}  // namespace halvi::shell
