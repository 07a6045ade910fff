#include "framework/core_commands.hpp"

#include <map>

namespace halvi::framework {
namespace {

using Answer = std::expected<Json, std::string>;
using CoreCommand = Answer (*)(Invocation&, const Identity&, CoreHost&);

const Json* payload_object(const Invocation& inv) {
  const Json* payload = std::get_if<Json>(&inv.payload);
  return payload && payload->is_object() ? payload : nullptr;
}

std::optional<std::string> text_member(const Invocation& inv, const char* key) {
  const Json* payload = payload_object(inv);
  if (!payload) return std::nullopt;
  auto it = payload->find(key);
  if (it == payload->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The window a window query is about: the "label" argument, else the caller's.
std::expected<WindowFacts, std::string> target_facts(const Invocation& inv, CoreHost& host) {
  std::string label = text_member(inv, "label").value_or(inv.window.label);
  auto facts = host.window_facts(label);
  if (!facts) return std::unexpected("window not found: " + label);
  return *facts;
}

bool is_handler_id(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Json size_of(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_of(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Events: the arguments are checked here, the delivery is the host's.
std::expected<std::string, std::string> event_argument(const Invocation& inv) {
  auto event = text_member(inv, "event");
  if (!event || !is_valid_event_name(*event))
    return std::unexpected(std::string("invalid event name"));
  return *event;
}

Answer listen(Invocation& inv, const Identity&, CoreHost& host) {
  auto event = event_argument(inv);
  if (!event) return std::unexpected(event.error());
  const Json* payload = payload_object(inv);
  auto handler = payload->find("handler");
  if (handler == payload->end() || !is_handler_id(*handler))
    return std::unexpected(std::string("invalid event handler"));
  auto added = host.add_listener(inv.window.label, *event, handler->get<std::uint64_t>());
  if (!added) return std::unexpected(added.error());
  return handler->get<std::uint64_t>();
}

Answer unlisten(Invocation& inv, const Identity&, CoreHost& host) {
  auto event = event_argument(inv);
  if (!event) return std::unexpected(event.error());
  const Json* payload = payload_object(inv);
  auto id = payload->find("eventId");
  if (id == payload->end() || !is_handler_id(*id))
    return std::unexpected(std::string("invalid event handler"));
  host.remove_listener(inv.window.label, *event, id->get<std::uint64_t>());
  return nullptr;
}

Json event_payload(const Invocation& inv) {
  const Json* payload = payload_object(inv);
  auto it = payload->find("payload");
  return it == payload->end() ? Json(nullptr) : *it;
}

Answer emit(Invocation& inv, const Identity&, CoreHost& host) {
  auto event = event_argument(inv);
  if (!event) return std::unexpected(event.error());
  host.emit_event(*event, event_payload(inv));
  return nullptr;
}

// The target is a window label, or an object with a "label".
Answer emit_to(Invocation& inv, const Identity&, CoreHost& host) {
  auto event = event_argument(inv);
  if (!event) return std::unexpected(event.error());
  const Json* payload = payload_object(inv);
  auto target = payload->find("target");
  std::optional<std::string> label;
  if (target != payload->end() && target->is_string()) label = target->get<std::string>();
  if (target != payload->end() && target->is_object() && target->contains("label") &&
      (*target)["label"].is_string())
    label = (*target)["label"].get<std::string>();
  if (!label) return std::unexpected(std::string("invalid event target"));
  host.emit_event_to(*label, *event, event_payload(inv));
  return nullptr;
}

// Queries about one window, answered from a snapshot of its state.
using WindowQuery = Json (*)(const WindowFacts&);

const std::map<std::string, WindowQuery, std::less<>>& window_query_table() {
  static const std::map<std::string, WindowQuery, std::less<>> table = {
      {"plugin:window|title", [](const WindowFacts& f) -> Json { return f.title; }},
      {"plugin:window|inner_size", [](const WindowFacts& f) -> Json { return size_of(f.inner_width, f.inner_height); }},
      {"plugin:window|outer_size", [](const WindowFacts& f) -> Json { return size_of(f.outer_width, f.outer_height); }},
      {"plugin:window|inner_position", [](const WindowFacts& f) -> Json { return position_of(f.inner_x, f.inner_y); }},
      {"plugin:window|outer_position", [](const WindowFacts& f) -> Json { return position_of(f.outer_x, f.outer_y); }},
      {"plugin:window|scale_factor", [](const WindowFacts& f) -> Json { return f.scale_factor; }},
      {"plugin:window|is_visible", [](const WindowFacts& f) -> Json { return f.visible; }},
      {"plugin:window|is_fullscreen", [](const WindowFacts& f) -> Json { return f.fullscreen; }},
      {"plugin:window|is_maximized", [](const WindowFacts& f) -> Json { return f.maximized; }},
      {"plugin:window|is_minimized", [](const WindowFacts& f) -> Json { return f.minimized; }},
      {"plugin:window|is_decorated", [](const WindowFacts& f) -> Json { return f.decorated; }},
      {"plugin:window|is_focused", [](const WindowFacts& f) -> Json { return f.focused; }},
      {"plugin:window|is_resizable", [](const WindowFacts& f) -> Json { return f.resizable; }},
      {"plugin:window|is_maximizable", [](const WindowFacts& f) -> Json { return f.maximizable; }},
      {"plugin:window|is_minimizable", [](const WindowFacts& f) -> Json { return f.minimizable; }},
      {"plugin:window|is_closable", [](const WindowFacts& f) -> Json { return f.closable; }},
      {"plugin:window|is_enabled", [](const WindowFacts& f) -> Json { return f.enabled; }},
      {"plugin:window|is_always_on_top", [](const WindowFacts& f) -> Json { return f.always_on_top; }},
      {"plugin:webview|webview_position", [](const WindowFacts&) -> Json { return position_of(0, 0); }},
      {"plugin:webview|webview_size", [](const WindowFacts& f) -> Json { return size_of(f.inner_width, f.inner_height); }},
  };
  return table;
}

const std::map<std::string, CoreCommand, std::less<>>& core_table() {
  static const std::map<std::string, CoreCommand, std::less<>> table = {
      {"plugin:app|name", [](Invocation&, const Identity& id, CoreHost&) -> Answer { return id.name; }},
      {"plugin:app|version", [](Invocation&, const Identity& id, CoreHost&) -> Answer { return id.version; }},
      {"plugin:app|identifier",
       [](Invocation&, const Identity& id, CoreHost&) -> Answer { return id.identifier; }},
      {"plugin:app|framework_version",
       [](Invocation&, const Identity&, CoreHost&) -> Answer { return std::string(framework_version); }},
      // Not an installed package of a known kind: the shell runs from its build.
      {"plugin:app|bundle_type", [](Invocation&, const Identity&, CoreHost&) -> Answer { return nullptr; }},
      {"plugin:app|supports_multiple_windows",
       [](Invocation&, const Identity&, CoreHost&) -> Answer { return true; }},
      // No application-level events exist on this shell; a listener is accepted and never called.
      {"plugin:app|register_listener", [](Invocation&, const Identity&, CoreHost&) -> Answer { return nullptr; }},
      {"plugin:app|remove_listener", [](Invocation&, const Identity&, CoreHost&) -> Answer { return nullptr; }},

      {"plugin:event|listen", listen},
      {"plugin:event|unlisten", unlisten},
      {"plugin:event|emit", emit},
      {"plugin:event|emit_to", emit_to},

      {"plugin:window|get_all_windows",
       [](Invocation&, const Identity&, CoreHost& host) -> Answer { return host.window_labels(); }},
      {"plugin:window|internal_toggle_maximize",
       [](Invocation& inv, const Identity&, CoreHost& host) -> Answer {
         auto done = host.toggle_maximize(text_member(inv, "label").value_or(inv.window.label));
         if (!done) return std::unexpected(done.error());
         return nullptr;
       }},

      // One web view per window, filling it: the web view carries its window's label.
      {"plugin:webview|get_all_webviews",
       [](Invocation&, const Identity&, CoreHost& host) -> Answer {
         Json all = Json::array();
         for (const auto& label : host.window_labels())
           all.push_back(Json{{"label", label}, {"windowLabel", label}});
         return all;
       }},
  };
  return table;
}

}  // namespace

bool is_core_command(std::string_view name) { return name.starts_with("plugin:"); }

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool answer_core_command(Invocation& inv, const Identity& identity, CoreHost& host) {
  if (!std::holds_alternative<Json>(inv.payload)) {
    inv.reply.err("Command " + inv.command + " takes no byte payload");
    return true;
  }
  const auto& queries = window_query_table();
  const auto& table = core_table();
  auto query = queries.find(inv.command);
  auto it = table.find(inv.command);
  if (query == queries.end() && it == table.end()) return false;
  if (query != queries.end()) {
    auto facts = target_facts(inv, host);
    if (facts)
      inv.reply.ok(query->second(*facts));
    else
      inv.reply.err(std::move(facts.error()));
    return true;
  }
  auto answer = it->second(inv, identity, host);
  if (answer)
    inv.reply.ok(std::move(*answer));
  else
    inv.reply.err(std::move(answer.error()));
  return true;
}

void route_invocation(Invocation& inv, const AclCheck& check, const Identity& identity, CoreHost& host,
                      const InvokeHandler& handler) {
  if (!inv.window.url_known) {
    inv.reply.err("Command " + inv.command + " not allowed by ACL");
    return;
  }
  if (auto allowed = check(inv.command, inv.window.label, inv.window.url); !allowed) {
    inv.reply.err(allowed.error());
    return;
  }
  if (is_core_command(inv.command) && answer_core_command(inv, identity, host)) return;
  Reply reply = inv.reply;
  if (!handler || !handler(inv)) reply.err("Command " + inv.command + " not found");
}

}  // namespace halvi::framework
