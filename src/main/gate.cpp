#include "main/gate.hpp"

#include "framework/app.hpp"
#include "framework/window.hpp"
#include "halvi/build_settings.hpp"
#include "main/own_page.hpp"

namespace halvi::shell {

void halvi_gate_check(framework::Invocation& inv, std::string_view panel_address) {
  if (!is_own_page(inv.window, panel_address)) return inv.reply.err("gate: not the application's own page");
  framework::WebWindow* window = inv.app ? inv.app->windows().find(inv.window.label) : nullptr;
  if (!window) return inv.reply.err("window " + inv.window.label + " not found");
  if (auto shown = window->show(); !shown) return inv.reply.err(shown.error());
  inv.reply.ok(nullptr);
}

void halvi_app_ready_check(framework::Invocation& inv, std::string_view panel_address) {
  if (!is_own_page(inv.window, panel_address)) return inv.reply.err("ready: not the application's own page");
  inv.reply.ok(nullptr);
}

void halvi_gate_open(framework::Invocation& inv) { halvi_gate_check(inv, build::panel_address); }
void halvi_gate_show(framework::Invocation& inv) { halvi_gate_check(inv, build::panel_address); }
void halvi_app_ready(framework::Invocation& inv) { halvi_app_ready_check(inv, build::panel_address); }

}  // namespace halvi::shell
