#include "main/window_commands.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <vector>

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/window.hpp"
#include "main/bridge_script.hpp"
#include "main/setup.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "url/url.hpp"

namespace halvi::shell {

using framework::Invocation;
using framework::WebWindow;
using WindowResult = std::expected<void, std::string>;

namespace {

double clamp_one(std::optional<double> value, double fallback, double low, double high) {
  if (!value || std::isnan(*value)) return fallback;
  return std::clamp(*value, low, high);
}

bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string window_missing(const std::string& label) { return "window `" + label + "` not found"; }

// Runs one window operation on the main thread on the window found there by label.
WindowResult on_window(framework::App& app, const std::string& label,
                       const std::function<WindowResult(WebWindow&)>& operation) {
  try {
    return app.run_on_main([&]() -> WindowResult {
      WebWindow* window = app.windows().find(label);
      if (!window) return std::unexpected(window_missing(label));
      return operation(*window);
    });
  } catch (const std::exception&) {
    // The event loop dropped the operation: it is shutting down.
    return std::unexpected(std::string("the event loop has ended"));
  }
}

struct WindowStep {
  std::function<WindowResult(WebWindow&)> operation;
  bool failure_ignored = false;
};

// The window operations of one op, in order; none for an op that is not listed.
std::optional<std::vector<WindowStep>> op_steps(std::string_view op, double width, double height) {
  using Steps = std::vector<WindowStep>;
  if (op == "size")
    return Steps{{[](WebWindow& w) { return w.set_fullscreen(false); }, true},
                 {[](WebWindow& w) { return w.unmaximize(); }, true},
                 {[=](WebWindow& w) { return w.set_inner_size(width, height); }, false},
                 {[](WebWindow& w) { return w.center(); }, true}};
  if (op == "close") return Steps{{[](WebWindow& w) { return w.close(); }, false}};
  if (op == "front")
    return Steps{{[](WebWindow& w) { return w.show(); }, true},
                 {[](WebWindow& w) { return w.set_focus(); }, false}};
  if (op == "framed") return Steps{{[](WebWindow& w) { return w.set_decorations(true); }, false}};
  if (op == "frameless") return Steps{{[](WebWindow& w) { return w.set_decorations(false); }, false}};
  if (op == "maximize") return Steps{{[](WebWindow& w) { return w.maximize(); }, false}};
  if (op == "fullscreen") return Steps{{[](WebWindow& w) { return w.set_fullscreen(true); }, false}};
  return std::nullopt;
}

bool window_exists(framework::App& app, const std::string& label) {
  try {
    return app.run_on_main([&] { return app.windows().find(label) != nullptr; });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::pair<double, double> clamp_size(std::optional<double> width, std::optional<double> height,
                                     const SizeLimits& limits) {
  return {clamp_one(width, limits.default_width, limits.min_width, limits.max_width),
          clamp_one(height, limits.default_height, limits.min_height, limits.max_height)};
}

std::string clean_window_label(const std::optional<std::string>& label) {
  std::string cleaned;
  for (char c : label.value_or(std::string(default_window_label))) {
    if (cleaned.size() == 48) break;
    if (is_label_character(c)) cleaned += c;
  }
  return cleaned.empty() ? std::string(default_window_label) : cleaned;
}

std::expected<std::string, AddressRefusal> panel_host_address(std::string_view url,
                                                              std::string_view panel_address) {
  auto panel = url::parse(panel_address);
  if (!panel) return std::unexpected(AddressRefusal::no_panel_address);
  auto address = url::parse(url);
  if (!address) return std::unexpected(AddressRefusal::bad_address);
  if (address->scheme() != "https" || !address->has_host() || address->hostname().empty() ||
      address->hostname() != panel->hostname())
    return std::unexpected(AddressRefusal::foreign_host);
  return address->href();
}

std::string open_window_init_script(std::string_view panel_address) {
  std::string script = "window.__HV_PANEL_URL=" + script_string_literal(panel_address) + ";\n";
  script += bridge_script();
  return script;
}

void halvi_window_ctl(Invocation& inv) {
  if (!inv.app) return inv.reply.err(window_missing(inv.window.label));
  framework::App& app = *inv.app;
  const std::string label = inv.window.label;
  if (!window_exists(app, label)) return inv.reply.err(window_missing(label));

  auto op = framework::arg_text(inv, "op");
  if (!op) return inv.reply.err(op.error());
  auto width = framework::arg_opt_number(inv, "width");
  if (!width) return inv.reply.err(width.error());
  auto height = framework::arg_opt_number(inv, "height");
  if (!height) return inv.reply.err(height.error());

  auto [w, h] = clamp_size(*width, *height, window_ctl_size_limits);
  auto steps = op_steps(*op, w, h);
  if (!steps) return inv.reply.err("halvi_window_ctl: unknown op");
  for (const auto& step : *steps) {
    auto done = on_window(app, label, step.operation);
    if (!done && !step.failure_ignored) return inv.reply.err(done.error());
  }
  inv.reply.ok(nullptr);
}

void halvi_open_window(Invocation& inv, std::string_view panel_address) {
  auto url = framework::arg_text(inv, "url");
  if (!url) return inv.reply.err(url.error());
  auto width = framework::arg_opt_number(inv, "width");
  if (!width) return inv.reply.err(width.error());
  auto height = framework::arg_opt_number(inv, "height");
  if (!height) return inv.reply.err(height.error());
  auto label = framework::arg_opt_text(inv, "label");
  if (!label) return inv.reply.err(label.error());
  auto title = framework::arg_opt_text(inv, "title");
  if (!title) return inv.reply.err(title.error());

  auto address = panel_host_address(*url, panel_address);
  if (!address) {
    switch (address.error()) {
      case AddressRefusal::no_panel_address: return inv.reply.err("halvi_open_window: no panel address");
      case AddressRefusal::bad_address: return inv.reply.err("halvi_open_window: bad address");
      case AddressRefusal::foreign_host: return inv.reply.err("halvi_open_window: foreign host refused");
    }
  }
  if (!inv.app) return inv.reply.err("halvi_open_window: no application");

  framework::WindowSpec spec;
  spec.label = clean_window_label(*label);
  spec.title = title->value_or(std::string(default_window_title));
  spec.url = std::move(*address);
  std::tie(spec.width, spec.height) = clamp_size(*width, *height, open_window_size_limits);
  spec.visible = true;
  spec.init_script = open_window_init_script(panel_address);

  // The look-up and the creation run in one main-thread turn, so two calls with one label
  // cannot both decide to build.
  framework::App& app = *inv.app;
  WindowResult opened;
  try {
    opened = app.run_on_main([&]() -> WindowResult {
      if (WebWindow* existing = app.windows().find(spec.label)) {
        (void)existing->show();
        (void)existing->set_focus();
        return {};
      }
      auto created = app.windows().create(spec);
      if (!created) return std::unexpected(created.error());
      (void)(*created)->set_focus();
      return {};
    });
  } catch (const std::exception&) {
    opened = std::unexpected(std::string("the event loop has ended"));
  }
  if (!opened) return inv.reply.err(opened.error());
  inv.reply.ok(nullptr);
}

void halvi_open_app_window(Invocation& inv, std::string_view panel_address) {
  start_app_window(inv, panel_address, platform::executable_path);
}

void start_app_window(Invocation& inv, std::string_view panel_address, const ProgramLookup& program_to_start) {
  auto url = framework::arg_text(inv, "url");
  if (!url) return inv.reply.err(url.error());

  auto address = panel_host_address(*url, panel_address);
  if (!address) {
    switch (address.error()) {
      case AddressRefusal::no_panel_address: return inv.reply.err("halvi_open_app_window: no panel address");
      case AddressRefusal::bad_address: return inv.reply.err("bad address");
      case AddressRefusal::foreign_host: return inv.reply.err("foreign host refused");
    }
  }

  auto program = program_to_start();
  if (!program) return inv.reply.err(program.error());
  platform::ProcessOptions options;
  options.std_in = platform::Stdio::inherit;
  options.std_out = platform::Stdio::inherit;
  options.std_err = platform::Stdio::inherit;
  if (auto started = platform::start_detached(program->string(), {*address}, options); !started)
    return inv.reply.err(started.error());
  inv.reply.ok(nullptr);
}

}  // namespace halvi::shell
